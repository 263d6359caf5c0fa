#include "qv/platform/freed_memory.hpp"

#include <malloc.h>

// mimalloc's release of freed memory, where the program is linked with it; otherwise none.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace qv::platform {

void give_back_freed_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
  if (mi_collect != nullptr) mi_collect(true);
}

}  // namespace qv::platform
