#pragma once
// Shared by the libFuzzer targets: a failed property stops the run with a message naming it, and a
// scratch folder per process for targets that need real files.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::fuzz {

// Stops the run when a property that must always hold does not; libFuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void require(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// The input split at its first line feed: the head (a parameter of the target) and the rest.
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
  const auto nl = text.find('\n');
  if (nl == std::string_view::npos) return {text, {}};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

// A folder of this process below $TMPDIR (else /dev/shm when present, else /tmp), removed at exit.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name) {
    std::string base;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
      base = tmp;
    } else {
      std::error_code ec;
      base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    }
    std::string pattern = base + "/qv-fuzz-" + std::string(name) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create the scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() { remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Removes a tree whose files or folders may have lost their write permission.
  static void remove_all(const std::filesystem::path& root) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::fuzz
