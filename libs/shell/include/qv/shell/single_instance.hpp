#pragma once
// One running program per user: the first start listens on a Unix socket in the user's runtime
// folder; a later start hands its arguments over through that socket and ends. The listener reads
// only from a peer of its own user (SO_PEERCRED) and at most 64 KiB.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/known_folders.hpp"

namespace qv::shell {

inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;

// "$XDG_RUNTIME_DIR/quorvel/instance.sock" (the folder made 0700), or a folder of our own under the
// temporary folder when XDG_RUNTIME_DIR is not set.
std::filesystem::path instance_socket_path(const platform::EnvLookup& env);

// Hands `args` to a running program; true when one took them.
bool hand_over_to_running_instance(const std::filesystem::path& socket, const std::vector<std::string>& args);

class InstanceListener {
 public:
  // Listens on `socket`, replacing a stale socket file that nobody answers on.
  static std::expected<InstanceListener, std::string> listen(const std::filesystem::path& socket);
  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&&) = delete;
  ~InstanceListener();

  // The listening descriptor, to watch for readability.
  int fd() const { return fd_; }
  // Accepts one waiting connection and reads the arguments it hands over. Nothing when the peer
  // is another user, sends more than 64 KiB, nothing readable or no argument.
  std::optional<std::vector<std::string>> accept_one() const;

 private:
  InstanceListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace qv::shell
