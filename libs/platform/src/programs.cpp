#include "qv/platform/system/programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

// Calls `each` with every entry of a PATH value, empty ones included.
template <typename Each>
void for_each_entry(std::string_view search_path, Each&& each) {
  while (true) {
    const auto sep = search_path.find(':');
    each(search_path.substr(0, sep));
    if (sep == std::string_view::npos) return;
    search_path.remove_prefix(sep + 1);
  }
}

bool is_absolute_entry(std::string_view entry) { return !entry.empty() && entry.front() == '/'; }

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is reaped when this program ends.
  }
}

std::optional<fs::path> find_program_in(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    const fs::path given(name);
    if (given.is_absolute() && is_executable_file(given)) return given;
    return std::nullopt;
  }
  std::optional<fs::path> found;
  for_each_entry(search_path, [&](std::string_view dir) {
    if (found || !is_absolute_entry(dir)) return;
    fs::path candidate = fs::path(dir) / name;
    if (is_executable_file(candidate)) found = std::move(candidate);
  });
  return found;
}

std::optional<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program_in(name, path != nullptr ? std::string_view(path) : kDefaultProgramPath);
}

std::string absolute_search_path(std::string_view search_path) {
  std::string kept;
  for_each_entry(search_path, [&](std::string_view dir) {
    if (!is_absolute_entry(dir)) return;
    if (!kept.empty()) kept.push_back(':');
    kept.append(dir);
  });
  return kept.empty() ? std::string(kDefaultProgramPath) : kept;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  bool has_path = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("PATH=")) {
      if (has_path) continue;  // the first PATH is the one a lookup sees
      has_path = true;
      env.push_back("PATH=" + absolute_search_path(text.substr(5)));
    } else {
      env.emplace_back(text);
    }
  }
  if (!has_path) env.push_back("PATH=" + std::string(kDefaultProgramPath));
  return env;
}

std::vector<std::string> keep_absolute_path_entries() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::vector<std::string> removed;
  for_each_entry(path, [&](std::string_view dir) {
    if (!is_absolute_entry(dir)) removed.emplace_back(dir);
  });
  if (!removed.empty()) ::setenv("PATH", absolute_search_path(path).c_str(), 1);
  return removed;
}

std::expected<void, std::string> run_opener(std::string_view opener, const std::string& argument,
                                            std::chrono::milliseconds wait) {
  const auto program = find_program(opener);
  if (!program) return std::unexpected(fmt::format("{} was not found", opener));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The opener starts with no blocked signals and the default handlers, in a group of its own.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string path_text = program->string();
  std::string arg = argument;
  char* argv[] = {path_text.data(), arg.data(), nullptr};
  auto env = child_environment();
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path_text.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(fmt::format("could not run {}: {}", opener, std::strerror(rc)));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      const int code = status_code(status);
      if (code == 0) return {};
      return std::unexpected(fmt::format("{} failed with code {}", opener, code));
    }
    if (done < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      reap_in_background(pid);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qv::platform
