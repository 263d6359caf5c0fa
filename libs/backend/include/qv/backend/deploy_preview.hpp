#pragma once
// What a deploy of the active profile would do: counts of files to add, replace and remove, with the
// file conflicts and the issues of the plan and its preflight.
#include <cstdint>
#include <vector>
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/core/install_plan_records.hpp"

namespace qv::backend {

struct DeployPreview {
  bool up_to_date = false;
  std::uint64_t add = 0;
  std::uint64_t replace = 0;
  std::uint64_t remove = 0;
  std::vector<FileConflict> conflicts;
  std::vector<core::Issue> issues;
};

}  // namespace qv::backend
