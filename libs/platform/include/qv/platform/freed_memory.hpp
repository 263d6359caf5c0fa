#pragma once
// Handing the memory the process freed back to the system, for work that frees much at once.

namespace qv::platform {

// Gives back to the system what the program's allocator keeps of the memory freed so far: glibc's
// free heap tops and pages, and mimalloc's free pages and segments of the calling thread and those
// that threads which ended left behind, where the program allocates with it.
void give_back_freed_memory();

}  // namespace qv::platform
