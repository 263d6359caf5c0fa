#pragma once
// Growing the calling thread's heap once ahead of work that allocates much on it.
#include <cstddef>

namespace qv::platform {

// Makes room for about `bytes` of allocations on the calling thread's heap in a few large steps.
// glibc grows the heap of every thread but the main one a page at a time as it fills, each step a
// system call that takes the process's memory map for writing, so that the page faults of every
// other thread wait meanwhile; room made here stays for the thread's later allocations (the
// memory itself is handed back until they touch it). Does nothing where the thread already made
// that much room, and with another allocator.
void grow_thread_heap(std::size_t bytes);

}  // namespace qv::platform
