#include "qv/commands/desktop/picked_paths.hpp"

#include <algorithm>

#include "qv/platform/unicode.hpp"

namespace qv::commands {

std::string picked_path_key(std::string_view path) {
  std::string key = platform::utf8_lossy(path);
  // The root "/" keeps its one slash: it is the whole name of the drive root here, where a
  // drive's letter and colon would be left over.
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

PickedPaths::PickedPaths(Clock clock) : clock_(std::move(clock)) {}

void PickedPaths::prune_picked_paths(std::chrono::steady_clock::time_point now) {
  // An entry whose time lies after now (never with a monotonic clock) stays.
  std::erase_if(picks_, [&](const Pick& p) {
    return now >= p.at && std::chrono::duration_cast<std::chrono::seconds>(now - p.at) >= kPickLifetime;
  });
}

bool PickedPaths::is_recently_picked(const std::string& key, std::chrono::steady_clock::time_point now) {
  prune_picked_paths(now);
  return std::ranges::any_of(picks_, [&](const Pick& p) { return p.key == key; });
}

void PickedPaths::remember_picked_path(std::string_view path) {
  std::string key = picked_path_key(path);
  std::lock_guard lock(picker_lock_);
  auto now = clock_();
  prune_picked_paths(now);
  std::erase_if(picks_, [&](const Pick& p) { return p.key == key; });
  if (picks_.size() >= kMaxPicks) picks_.erase(picks_.begin());
  picks_.push_back({std::move(key), now});
}

bool PickedPaths::is_picked_path(std::string_view path) {
  std::string key = picked_path_key(path);
  std::lock_guard lock(picker_lock_);
  return is_recently_picked(key, clock_());
}

bool PickedPaths::accept_path_for_session(std::string_view path) {
  std::string key = picked_path_key(path);
  std::lock_guard accepted_lock(accepted_lock_);
  if (std::ranges::find(accepted_, key) != accepted_.end()) return true;
  bool recent = false;
  {
    std::lock_guard picker_lock(picker_lock_);
    recent = is_recently_picked(key, clock_());
  }
  if (!recent) return false;
  if (accepted_.size() >= kMaxAccepted) accepted_.erase(accepted_.begin());
  accepted_.push_back(std::move(key));
  return true;
}

PickedPaths& picked_paths() {
  static PickedPaths record;
  return record;
}

void remember_picked_path(std::string_view path) { picked_paths().remember_picked_path(path); }

}  // namespace qv::commands
