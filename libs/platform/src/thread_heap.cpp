#include "qv/platform/thread_heap.hpp"

#include <cstdlib>
#include <vector>

namespace qv::platform {

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = true;
#else
constexpr bool kGlibcHeap = false;
#endif

// Below glibc's least threshold for serving a block by a mapping of its own, so that each block
// comes from the thread's heap.
constexpr std::size_t kBlock = 120 * 1024;

thread_local std::size_t grown = 0;

}  // namespace

void grow_thread_heap(std::size_t bytes) {
  if (!kGlibcHeap || bytes <= grown) return;
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t made = 0; made < bytes; made += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  // In the order taken: the blocks join one another, and the last joins the heap's free end, which
  // is then handed back to the system at once while the heap keeps its size.
  for (void* block : blocks) std::free(block);
  grown = bytes;
}

}  // namespace qv::platform
