// How the C library's allocator hands memory back to the system.
#pragma once

namespace kvarnlo {

/// Makes large freed blocks (a replaced ad list, a worker's scratch) go back to the system at
/// once instead of staying resident in the allocator's pools. Call once, first thing.
void return_large_blocks_to_system();

/// Gives the free pages inside the allocator's pools back to the system; for a thread that has
/// just freed a lot (it may take a few milliseconds).
void release_free_memory();

}  // namespace kvarnlo
