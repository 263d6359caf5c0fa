#pragma once
// Which file of which enabled package stands at which place in the game: each package's install
// rules evaluated with the chosen option values, targets keyed without regard to letter case, the
// later mod in the profile taking a contested place and every contest kept as a file conflict.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/deploy/file_conflicts.hpp"
#include "qv/core_types/deploy/file_origin.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// One enabled version of a profile, as the planner hands it on: references into what it loaded.
// When the records are the repository's kept ones (`kept_version`, `kept_files`, which `version`
// and `files` then point into), the version's files as its rules place them under these options
// are kept too and evaluated again only once these records or the option values change.
struct VersionView {
  const StoredVersion* version = nullptr;
  const std::vector<StoredVersionFile>* files = nullptr;
  const manifest::OptionValues* options = nullptr;
  std::shared_ptr<const StoredVersion> kept_version;
  std::shared_ptr<const std::vector<StoredVersionFile>> kept_files;
};

using PlannedFiles = std::map<DeployTarget, PlannedFile>;

struct CollectedFiles {
  std::vector<FileConflict> conflicts;  // in target order
  PlannedFiles planned;                 // empty when only the conflicts were wanted
  std::vector<DeployPlanIssue> issues;
};

// What a collection is for: a plan wants the planned files; the load order and the conflicts list
// want the conflicts alone, which are found without putting every target in order.
enum class FilesWanted { Everything, ConflictsOnly };

CollectedFiles collect_mod_files(std::span<const VersionView> views, FilesWanted wanted = FilesWanted::Everything);

// The target of a root and a '/'-separated path, keyed with the case-insensitive path key.
DeployTarget make_deploy_target(TargetRoot root, std::string path);

// The roots of the planned files.
std::set<TargetRoot> planned_roots(const PlannedFiles& planned);

// The planned targets that take part in a conflict.
std::set<DeployTarget> conflict_targets(std::span<const FileConflict> conflicts);

struct ConflictCounts {
  std::uint64_t won = 0;
  std::uint64_t lost = 0;
  bool operator==(const ConflictCounts&) const = default;
};
// Per mod that takes part in a conflict: the conflicts it wins and loses (also called
// `count_file_conflicts` where the load order counts them).
std::map<manifest::RefParts, ConflictCounts> conflict_counts(std::span<const FileConflict> conflicts);

// Where a planned file comes from, as messages name it.
FileOrigin planned_file_origin(const PlannedFile& file);

// Whether a deployed record and a planned file are the same file: generated ones by key and
// SHA-256; package ones by version id, path and size, and SHA-256 when both carry one.
bool same_planned_file(const DeployedEntry& deployed, const PlannedFile& planned);

}  // namespace qv::core
