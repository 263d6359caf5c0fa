// The program's heap requests through `new`: as the standard ones, except that a request that
// fails notes its size first, so that the report of memory running out while the program's
// context is built can name it. The sanitizer builds keep the sanitizers' own `new` and `delete`,
// whose reports name the size themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <cstddef>
#include <cstdlib>
#include <new>

#include "qv/shell_core/context_thread.hpp"

void* operator new(std::size_t bytes) {
  for (;;) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    if (std::new_handler handler = std::get_new_handler()) {
      handler();
      continue;
    }
    qv::shell_core::note_failed_allocation(bytes);
    throw std::bad_alloc();
  }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

// Blocks from the two above go back to the C library's allocator.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif
