#pragma once
// The paths the user chose: a file or folder picked in one of the program's file dialogs or dropped
// on the window is recorded here, and commands that take a path accept it only when it was picked
// recently (the timed rule, under 900 seconds) or once accepted for the rest of the run (the
// lasting rule). Both lists live in memory only; a new start begins empty.
//
// Lock order: the accepted-path lock is always taken before the picker lock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv::commands {

// The text under which a path is compared: the path's text (invalid UTF-8 replaced by U+FFFD) with
// every trailing "/" removed ("/" itself stays "/"). Linux file names are case-sensitive, so the
// case is kept: ".../Pack.zip" and ".../pack.zip" are two files; and a backslash is a character of
// a Linux name, not a separator, so it stays as it is.
std::string picked_path_key(std::string_view path);

class PickedPaths {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kMaxPicks = 64;
  static constexpr std::size_t kMaxAccepted = 32;
  static constexpr std::chrono::seconds kPickLifetime{900};

  // `clock`: the monotonic clock (tests inject their own).
  explicit PickedPaths(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Records a pick now; a path picked again moves to the end with a fresh time.
  void remember_picked_path(std::string_view path);
  // Whether the path was picked less than 900 seconds ago.
  bool is_picked_path(std::string_view path);
  // Whether the path was accepted earlier in this run, or picked recently (it is then accepted
  // for the rest of the run).
  bool accept_path_for_session(std::string_view path);

 private:
  struct Pick {
    std::string key;
    std::chrono::steady_clock::time_point at;
  };
  // The caller holds picker_lock_.
  void prune_picked_paths(std::chrono::steady_clock::time_point now);
  bool is_recently_picked(const std::string& key, std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex accepted_lock_;
  std::vector<std::string> accepted_;  // guarded by accepted_lock_, oldest first
  std::mutex picker_lock_;
  std::vector<Pick> picks_;  // guarded by picker_lock_, oldest first
};

// The program's one record.
PickedPaths& picked_paths();

void remember_picked_path(std::string_view path);

}  // namespace qv::commands
