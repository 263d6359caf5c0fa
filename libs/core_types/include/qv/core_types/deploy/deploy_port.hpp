#pragma once
// The deploy interface: the records that cross it and the port through which the core deploys.
// The deploy engine implements it; the core's deploy orchestration calls it.
#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/common/shared_path.hpp"
#include "qv/core_types/deploy/issue_code.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

using RefParts = manifest::RefParts;

// What the deploy interface reads of the core's record of a game install.
struct GameInstallRecord {
  std::string id;
  std::filesystem::path game_root;
  std::filesystem::path staging_root;
  DeployPreference deploy_method = DeployPreference::Auto;
};

// A target inside the install; ordered by root, then key.
struct DeployTarget {
  TargetRoot root = TargetRoot::Game;
  std::string path;  // relative, '/'-separated
  std::string key;   // lower-cased path: the identity

  friend bool operator==(const DeployTarget& a, const DeployTarget& b) { return a.root == b.root && a.key == b.key; }
  friend std::strong_ordering operator<=>(const DeployTarget& a, const DeployTarget& b) {
    if (auto c = a.root <=> b.root; c != 0) return c;
    return a.key <=> b.key;
  }
};

struct DeployedPackageOrigin {
  RefParts mod_ref;
  std::string version_id;
  SharedPath staging_path;  // one path for all files of a version
  std::string path;
  bool operator==(const DeployedPackageOrigin&) const = default;
};

struct GeneratedFileRecord {
  std::string key;
  std::vector<std::uint8_t> bytes;
  Digest sha256{};
  std::uint64_t size = 0;
  bool operator==(const GeneratedFileRecord&) const = default;
};

struct DeployedEntry {
  std::variant<DeployedPackageOrigin, GeneratedFileRecord> origin;
  std::uint64_t size = 0;
  std::optional<Digest> sha256;
  DeployMethod method = DeployMethod::Copy;
  std::optional<DeployMethod> requested;
  bool operator==(const DeployedEntry&) const = default;
};

struct BackupEntry {
  DeployTarget target;
  std::string backup_set;
  std::uint64_t backup_size = 0;
  bool operator==(const BackupEntry&) const = default;
};

// One install's deployment as the engine reports it. The core's deploy orchestration calls it
// `DeploymentState`, its roots `DeployRoot` and its placement methods `LinkMethod`; the records keep
// the engine's names (`DeployedState`, `TargetRoot`, `DeployMethod`), as the engine defines them.
struct DeployedState {
  std::string install_id;
  std::optional<std::string> deploy_id;
  std::optional<std::string> profile;
  std::optional<platform::TimePoint> updated_at;
  std::map<DeployTarget, DeployedEntry> files;
  std::vector<BackupEntry> backups;
  // The folders a deploy created, in path order. The record of the deploy interface holds files
  // and backups alone, but the core's query of the deployed files gives these folders too: the
  // removal of a game install and the library-folder check and move refuse, or deploy again,
  // while it reports any deployed file or created folder.
  std::vector<std::filesystem::path> created_folders;
};

// What is in force after a deploy, in brief: for the callers that only need to know that it took.
struct DeploySummary {
  std::uint64_t files = 0;
  std::uint64_t backups = 0;
  bool operator==(const DeploySummary&) const = default;
};
inline DeploySummary summary_of(const DeployedState& state) { return {state.files.size(), state.backups.size()}; }

enum class DriftKind : std::uint8_t { TargetMissing, TargetModified, SourceMissing };

struct DriftFinding {
  DeployTarget target;
  std::optional<RefParts> mod_ref;
  std::optional<std::string> version_id;
  DriftKind kind = DriftKind::TargetModified;
  bool operator==(const DriftFinding&) const = default;
};

struct RecoveryOutcome {
  enum class Kind : std::uint8_t { NothingToDo, RolledForward, RolledBack };
  Kind kind = Kind::NothingToDo;
  std::string deploy;      // RolledForward, RolledBack
  std::uint64_t ops = 0;   // RolledForward
  std::string reason;      // RolledBack
  bool operator==(const RecoveryOutcome&) const = default;
};

struct RestoreReport {
  std::filesystem::path game_root;
  std::vector<std::filesystem::path> files;  // sorted, without duplicates
};

struct DeployIssue {
  std::optional<std::uint64_t> shortfall;
  std::string message;
  std::vector<RefParts> refs;  // none or one
  std::optional<DeployTarget> target;
  IssueSeverity severity = IssueSeverity::Error;
  IssueCode kind = IssueCode::NativeMigrationRequired;
  bool operator==(const DeployIssue&) const = default;
};

// What the files of one mod version have alike.
struct PlanVersion {
  RefParts mod_ref;
  std::string version_id;
  std::string version;  // the version's text, for messages
};

// A file of a plan: from a package's staging folder, or generated by the application. The files
// of one version share their version's facts and staging folder, a pointer each.
struct PlanPackageOrigin {
  PlanPackageOrigin() : of_(no_version()) {}
  PlanPackageOrigin(std::shared_ptr<const PlanVersion> of, SharedPath staging_folder, std::string path)
      : staging_folder(std::move(staging_folder)), path(std::move(path)), of_(of ? std::move(of) : no_version()) {}
  PlanPackageOrigin(RefParts mod_ref, std::string version_id, SharedPath staging_folder, std::string path,
                    std::string version = {})
      : PlanPackageOrigin(std::make_shared<const PlanVersion>(
                              PlanVersion{std::move(mod_ref), std::move(version_id), std::move(version)}),
                          std::move(staging_folder), std::move(path)) {}

  const RefParts& mod_ref() const noexcept { return of_->mod_ref; }
  const std::string& version_id() const noexcept { return of_->version_id; }
  const std::string& version() const noexcept { return of_->version; }
  const std::shared_ptr<const PlanVersion>& of() const noexcept { return of_; }

  SharedPath staging_folder;  // one path for all files of a version
  std::string path;  // '/'-separated, inside the staging folder

 private:
  static const std::shared_ptr<const PlanVersion>& no_version() {
    static const auto none = std::make_shared<const PlanVersion>();
    return none;
  }
  std::shared_ptr<const PlanVersion> of_;
};
struct PlanGeneratedOrigin {
  std::string key;
  std::vector<std::uint8_t> bytes;
  Digest sha256{};
};
struct PlannedFile {
  std::variant<PlanPackageOrigin, PlanGeneratedOrigin> origin;
  std::uint64_t size = 0;
  std::optional<Digest> sha256;  // package files only
};
struct PlanChange {
  std::uint8_t kind = 0;
  std::optional<DeployMethod> method;
};

struct CorePlan {
  std::string deploy_id;
  std::optional<std::string> base_deploy_id;
  std::optional<std::string> profile;
  std::vector<DeployIssue> issues;
  std::map<DeployTarget, PlannedFile> files;
  std::map<TargetRoot, std::filesystem::path> roots;
  std::map<TargetRoot, DeployMethod> root_methods;
  std::vector<PlanChange> changes;
};

using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total, const std::string& text)>;
using CancelToken = std::shared_ptr<std::atomic<bool>>;

// Held by one deploy job from its first look at the install to its end. While one is held, the
// engine reads each journal of the install once (again only when its file changes).
class DeployJob {
 public:
  virtual ~DeployJob() = default;
};

// The eight operations, in their fixed order, and the hold of a job.
class DeployPort {
 public:
  virtual ~DeployPort() = default;
  // Nothing for a port that keeps nothing between its operations.
  virtual std::shared_ptr<DeployJob> begin_job(const GameInstallRecord&) { return nullptr; }
  virtual std::vector<DeployIssue> preflight(const CorePlan& plan, const GameInstallRecord& install) = 0;
  virtual CoreResult<std::vector<DeployTarget>> existing_originals(const GameInstallRecord& install,
                                                                   const std::map<TargetRoot, std::filesystem::path>& roots,
                                                                   const std::vector<DeployTarget>& targets) = 0;
  virtual CoreResult<DeployedState> apply(const CorePlan& plan, const GameInstallRecord& install,
                                          const ProgressFn& progress, const CancelToken& cancel) = 0;
  // The same apply, answering only with how many files and backups are in force after it. The
  // port may let go of the plan as soon as it needs it no more: a caller that hands over its only
  // reference has the plan's files freed before the files are placed.
  virtual CoreResult<DeploySummary> apply_in_brief(std::shared_ptr<const CorePlan> plan, const GameInstallRecord& install,
                                                   const ProgressFn& progress, const CancelToken& cancel) {
    auto state = apply(*plan, install, progress, cancel);
    if (!state) return std::unexpected(std::move(state.error()));
    return summary_of(*state);
  }
  virtual CoreResult<RecoveryOutcome> recover(const GameInstallRecord& install) = 0;
  virtual CoreResult<DeployedState> deployed_files(const GameInstallRecord& install) = 0;
  // The deployed files that no longer match what was deployed; the core's deploy orchestration
  // calls this operation `DeployPort::status`.
  virtual CoreResult<std::vector<DriftFinding>> drift(const GameInstallRecord& install) = 0;
  // The files in folders that deploys created which the journal does not list; the deploy
  // operations' check of the game folder calls this operation `DeployPort::verify`.
  virtual CoreResult<std::vector<DeployTarget>> unexpected_files(const GameInstallRecord& install) = 0;
  virtual CoreResult<std::vector<DeployTarget>> undeployed_leftovers(const GameInstallRecord& install) = 0;
};

struct VolumeInfo {
  std::string volume;
  std::uint64_t free_bytes = 0;
  bool hardlink = false;
  bool symlink = false;
  bool operator==(const VolumeInfo&) const = default;
};

// Whether links can be made on the volume of a folder, and its free space.
class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;
  // Tries both link kinds with throw-away files in the folder (answers kept per volume).
  virtual CoreResult<VolumeInfo> probe(const std::filesystem::path& path) = 0;
};

}  // namespace qv::core_types
