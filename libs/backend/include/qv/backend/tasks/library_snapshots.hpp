#pragma once
// The snapshots of the library after the changes that a restore from an older snapshot would
// lose: installs, updates, uninstalls and the versions a restore took back. One is written a few
// seconds after such a change, so that a burst of changes makes one copy; at most one waits at a
// time, and a change made while a copy is being written owes the next one. The daily snapshot of
// the start stays as it is; these come on top of it and take turns in the same three kept copies.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace qv::backend {

class RealBackend;

class LibrarySnapshotSchedule {
 public:
  // True when no snapshot was owed yet: the caller starts the wait.
  bool owe() { return !owed_.exchange(true); }
  // The wait is over: a change from now on owes the next snapshot.
  void settle() { owed_.store(false); }
  std::chrono::milliseconds delay() const { return std::chrono::milliseconds(delay_ms_.load()); }
  void set_delay(std::chrono::milliseconds delay) { delay_ms_.store(delay.count()); }

 private:
  std::atomic<bool> owed_{false};
  std::atomic<std::int64_t> delay_ms_{5000};
};

// After a change of the library: owes a snapshot and, when none was owed, writes one on the
// blocking pool once the schedule's delay has passed. Nothing happens without a runtime or an
// open library; a failed copy is logged as "library.db snapshot failed: {}". Any thread.
void schedule_library_snapshot(const std::shared_ptr<RealBackend>& backend);

}  // namespace qv::backend
