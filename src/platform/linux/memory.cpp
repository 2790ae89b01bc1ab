// glibc: a fixed threshold above which blocks are mapped on their own and unmapped when freed.
#include "platform/memory.hpp"

#include <malloc.h>

namespace kvarnlo {

void return_large_blocks_to_system() {
  // Fixing the threshold also stops glibc from raising it after each large free, which would
  // leave every later ad list, index and seen set in the pools, resident after being freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void release_free_memory() { malloc_trim(0); }

}  // namespace kvarnlo
