// libFuzzer target for the PE version reader: any file gives its fixed file version, none, or an
// error with a message (a header pointing past the end of the file), never a crash or an
// out-of-bounds read; reading it twice gives the same answer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "qv/game/identify.hpp"

using qv::fuzz::require;

namespace {

// One in-memory file, rewritten for each input.
int memory_file() {
  static const int fd = [] {
    const int made = ::memfd_create("qv-fuzz-pe", MFD_CLOEXEC);
    require(made >= 0, "cannot create the in-memory file");
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memory_file();
  require(::ftruncate(fd, 0) == 0, "cannot empty the in-memory file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    require(n > 0, "cannot write the in-memory file");
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto version = qv::game::read_file_version(path);
  auto again = qv::game::read_file_version(path);
  require(version.has_value() == again.has_value(), "the same file reads differently");
  if (version) {
    require(*again == *version, "the same file reads a different version");
  } else {
    require(!version.error().text().empty(), "a refused file gives no message");
  }
  return 0;
}
