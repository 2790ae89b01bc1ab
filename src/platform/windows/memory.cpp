// Windows: the process heap already gives blocks of this size their own virtual allocation.
#include "platform/memory.hpp"

namespace kvarnlo {

void return_large_blocks_to_system() {}

void release_free_memory() {}

}  // namespace kvarnlo
