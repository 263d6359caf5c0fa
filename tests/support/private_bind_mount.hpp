#pragma once
// A second name for a folder that no link resolves: `source` bound at `target` in a mount
// namespace of the calling thread's own, so that nothing outside the test sees it and it goes
// with the thread at the latest. Where the process may not mount (no root, or a sandbox that
// forbids it), mounted() is false and why_not() says why.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::testing {

class PrivateBindMount {
 public:
  PrivateBindMount(const std::filesystem::path& source, const std::filesystem::path& target) : target_(target) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("mounts stay shared: ") + std::strerror(errno);
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_not_ = std::string("no bind mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~PrivateBindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  PrivateBindMount(const PrivateBindMount&) = delete;
  PrivateBindMount& operator=(const PrivateBindMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace qv::testing
