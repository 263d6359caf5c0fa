#include "qv/shell_core/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "qv/shell_core/runtime_folder.hpp"

namespace qv::shell_core {

namespace fs = std::filesystem;

namespace {

bool fill_address(const fs::path& socket, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const auto& text = socket.native();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

int connect_to(const fs::path& socket) {
  sockaddr_un addr{};
  if (!fill_address(socket, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The user of the process at the other end of a connected socket; none when it cannot be told.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<fs::path, std::string> instance_socket_path(const platform::EnvLookup& env) {
  auto base = program_runtime_folder(env);
  if (!base) return std::unexpected(base.error());
  return *base / "instance.sock";
}

std::expected<bool, std::string> hand_over_to_running_instance(const fs::path& socket,
                                                               const std::vector<std::string>& args) {
  Fd fd{connect_to(socket)};
  if (fd.fd < 0) return false;
  // Only a program of this user gets the arguments (they may hold a link the user opened).
  auto uid = peer_uid(fd.fd);
  if (!uid || *uid != ::getuid()) {
    return std::unexpected(fmt::format("the program listening on {} is not of this user ({})", socket.string(),
                                       uid ? std::to_string(*uid) : std::string("unknown user")));
  }
  // Each argument ends with a NUL byte.
  std::string data;
  for (const auto& a : args) {
    data += a;
    data += '\0';
  }
  if (data.size() > kMaxHandoverBytes) data.resize(0);
  bool ok = write_all(fd.fd, data);
  ::shutdown(fd.fd, SHUT_WR);
  // Wait until the running program has read the arguments, so it acts before we exit.
  char byte;
  pollfd p{fd.fd, POLLIN, 0};
  if (ok && ::poll(&p, 1, 5000) > 0) (void)::recv(fd.fd, &byte, 1, 0);
  return true;
}

std::expected<InstanceListener, std::string> InstanceListener::listen(const fs::path& socket) {
  sockaddr_un addr{};
  if (!fill_address(socket, addr)) return std::unexpected("socket path too long: " + socket.string());
  // A socket file nobody answers on is left over from a program that ended without cleaning up;
  // one that a process of another user answers on is not ours to keep.
  if (Fd probe{connect_to(socket)}; probe.fd >= 0) {
    if (peer_uid(probe.fd) == ::getuid()) return std::unexpected("another instance is running");
  }
  ::unlink(socket.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  auto old_mask = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    std::string error = std::string("bind: ") + std::strerror(errno);
    ::close(fd);
    return std::unexpected(error);
  }
  return InstanceListener(fd, socket);
}

InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceListener::~InstanceListener() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

std::optional<std::vector<std::string>> InstanceListener::accept_one() const {
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return std::nullopt;
  Fd closer{client};
  if (peer_uid(client) != ::getuid()) return std::nullopt;
  std::string data;
  char buffer[4096];
  for (;;) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
    auto n = ::recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > kMaxHandoverBytes) return std::nullopt;
  }
  (void)::send(client, "k", 1, MSG_NOSIGNAL);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < data.size()) {
    auto end = data.find('\0', start);
    if (end == std::string::npos) break;
    args.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  // A connection that hands nothing over (another start only checking for us) is no start.
  if (args.empty()) return std::nullopt;
  return args;
}

}  // namespace qv::shell_core
