#include "qv/shell_core/runtime_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "qv/platform/system/folder_owners.hpp"

namespace qv::shell_core {

namespace fs = std::filesystem;

namespace {

std::string last_error_text() { return std::strerror(errno); }

struct OpenFolder {
  int fd = -1;
  ~OpenFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// XDG_RUNTIME_DIR, when it is a folder of this user that nobody else can write.
std::optional<fs::path> checked_runtime_folder(const platform::EnvLookup& env) {
  auto runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || !runtime->starts_with('/')) return std::nullopt;
  struct stat st {};
  if (::stat(runtime->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  // The folders above it count too: one another user may write could put another folder in its place.
  if (!platform::check_folder_chain(*runtime, "/")) return std::nullopt;
  return fs::path(*runtime);
}

}  // namespace

std::expected<void, std::string> make_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot make {}: {}", folder.string(), last_error_text()));
  }
  OpenFolder dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) {
    return std::unexpected(fmt::format("{} is not a folder of its own: {}", folder.string(), last_error_text()));
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return std::unexpected(fmt::format("cannot read {}: {}", folder.string(), last_error_text()));
  if (st.st_uid != ::getuid()) {
    return std::unexpected(fmt::format("{} belongs to the user {}, not to this user", folder.string(), st.st_uid));
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) {
    return std::unexpected(fmt::format("cannot make {} private: {}", folder.string(), last_error_text()));
  }
  // Read back, with the folders above it and any ACL: a change of mode alone is not trusted.
  if (auto safe = platform::check_folder_chain(folder, "/"); !safe) {
    return std::unexpected(fmt::format("{} could be changed by another user ({})", folder.string(),
                                       safe.error().folder.string()));
  }
  return {};
}

std::expected<fs::path, std::string> program_runtime_folder(const platform::EnvLookup& env) {
  fs::path base;
  if (auto runtime = checked_runtime_folder(env)) {
    base = *runtime / "quorvel";
  } else {
    auto tmp = env("TMPDIR");
    base = fs::path(tmp && tmp->starts_with('/') ? *tmp : "/tmp") / ("quorvel-" + std::to_string(::getuid()));
  }
  if (auto made = make_private_folder(base); !made) return std::unexpected(made.error());
  return base;
}

}  // namespace qv::shell_core
