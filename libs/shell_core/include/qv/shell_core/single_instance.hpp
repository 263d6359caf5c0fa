#pragma once
// One running program per user: the first start listens on a Unix socket in the user's runtime
// folder; a later start hands its arguments over through that socket and ends. Both ends check the
// other (SO_PEERCRED): the listener reads only from a peer of its own user and at most 64 KiB, a
// later start hands nothing to a listener of another user. The socket's folder is one only this
// user can enter.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/system/known_folders.hpp"

namespace qv::shell_core {

inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;

// "$XDG_RUNTIME_DIR/quorvel/instance.sock" when XDG_RUNTIME_DIR is an absolute path of a folder of
// this user that nobody else can write, else "quorvel-<uid>/instance.sock" in the temporary folder
// ($TMPDIR, else /tmp). The folder is made with mode 0700 when missing; one that exists must be a
// folder itself (not a link) owned by this user, and is set to 0700. Otherwise: why not, and there
// is no hand-over in this run.
std::expected<std::filesystem::path, std::string> instance_socket_path(const platform::EnvLookup& env);

// Hands `args` to a running program: true when one took them, false when nobody listens; an error,
// with nothing sent, when the listener is a process of another user.
std::expected<bool, std::string> hand_over_to_running_instance(const std::filesystem::path& socket,
                                                               const std::vector<std::string>& args);

class InstanceListener {
 public:
  // Listens on `socket`, replacing a stale socket file that nobody answers on, or one that a
  // process of another user answers on.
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

}  // namespace qv::shell_core
