// A program that crashes on purpose, for the crash hook's tests: `qv_crash_child DATA MODE`
// installs the hook over the data folder DATA as the program's start does, then fails as MODE
// says. It must never end normally.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "qv/diagnostics/crash_capture.hpp"
#include "qv/platform/build_info.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view mode = argv[2];
  qv::diagnostics::install_panic_hook(argv[1], std::string(qv::platform::program_version()), "stable");
  if (mode == "throw") {
    std::thread([] { throw std::runtime_error("the worker gave up"); }).join();
  } else if (mode == "segv") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    ::raise(SIGSEGV);  // where the checker of a sanitized build stops the store first
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "fpe") {
    ::raise(SIGFPE);
  } else if (mode == "ill") {
    ::raise(SIGILL);
  } else if (mode == "bus") {
    std::thread([] { ::raise(SIGBUS); }).join();
  }
  std::fputs("no crash\n", stderr);
  return 3;
}
