#include "qv/net/browser_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "qv/platform/url.hpp"

extern char** environ;

namespace qv::net {

bool browser_may_open(std::string_view url) {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return false;
  return parsed->scheme() == "https" || (parsed->scheme() == "http" && parsed->is_loopback());
}

std::expected<void, std::string> XdgBrowserOpener::open(const std::string& url) {
  if (!browser_may_open(url)) return std::unexpected(std::string("only https addresses are opened in the browser"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's own chatter stays out of the program's output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(fmt::format("could not start xdg-open: {}", std::strerror(rc)));
  // Reaped in the background: xdg-open may live as long as the browser it started.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace qv::net
