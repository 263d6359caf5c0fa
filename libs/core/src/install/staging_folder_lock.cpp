#include "qv/core/install/staging_folder_lock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace qv::core {

namespace {

// The folders being staged now, by their normalised path.
struct HeldFolders {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> folders;
};

HeldFolders& held_folders() {
  static HeldFolders held;
  return held;
}

// How often a waiting staging looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{100};

}  // namespace

StagingFolderLock::StagingFolderLock(const std::filesystem::path& folder, const CancelFlag& cancel)
    : key_(folder.lexically_normal().string()) {
  HeldFolders& held = held_folders();
  std::unique_lock lock(held.mutex);
  while (held.folders.contains(key_)) {
    if (cancel.load()) return;
    held.released.wait_for(lock, kCancelPoll);
  }
  held.folders.insert(key_);
  held_ = true;
}

StagingFolderLock::~StagingFolderLock() {
  if (!held_) return;
  HeldFolders& held = held_folders();
  {
    std::lock_guard lock(held.mutex);
    held.folders.erase(key_);
  }
  held.released.notify_all();
}

}  // namespace qv::core
