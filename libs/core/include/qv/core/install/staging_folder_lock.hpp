#pragma once
// One staging of a version folder at a time in this program: two installs of the same mod
// version (a double click, or an install and a collection or update sharing a mod) would
// otherwise remove and fill the same folder under each other. The second waits for the first.

#include <filesystem>
#include <string>

#include "qv/core_types/library/archive_records.hpp"

namespace qv::core {

using namespace qv::core_types;

class StagingFolderLock {
 public:
  // Waits until no other staging holds `folder`, or until `cancel` is set (then nothing is held).
  StagingFolderLock(const std::filesystem::path& folder, const CancelFlag& cancel);
  ~StagingFolderLock();
  StagingFolderLock(const StagingFolderLock&) = delete;
  StagingFolderLock& operator=(const StagingFolderLock&) = delete;

  bool held() const { return held_; }

 private:
  std::string key_;
  bool held_ = false;
};

}  // namespace qv::core
