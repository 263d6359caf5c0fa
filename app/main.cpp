#include <cstdio>
#include <cstring>

#include "qv/platform/build_info.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("Quorvel VI %.*s\n", static_cast<int>(qv::platform::program_version().size()),
                qv::platform::program_version().data());
    return 0;
  }
  std::printf("Quorvel VI %.*s\nusage: quorvel --version\n",
              static_cast<int>(qv::platform::program_version().size()),
              qv::platform::program_version().data());
  return 0;
}
