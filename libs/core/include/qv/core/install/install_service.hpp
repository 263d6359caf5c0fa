#pragma once
// The core's install service: install plans made from the web service's resolution and kept in
// memory until the user confirms them, their execution (download, verification, staging), packages
// and plain archives picked on disk, and the install wizard that maps a plain archive by hand.
//
// Every operation blocks its caller (run them on the blocking pool). Copies of a service share one
// state; its lock guards only the plan and wizard maps and is never held across the library, the
// archive, the web service or the download queue.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/install/install_progress.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/updates/compat_status.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/stored_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// At most this many plans, and this many pending wizards, are kept; a newer one drops the oldest.
inline constexpr std::size_t kMaxStoredPlans = 32;
inline constexpr std::size_t kMaxPendingWizards = 32;

// The planned version of the first requested mod.
struct PlanRoot {
  manifest::RefParts ref;
  std::string version;  // semantic version text
  std::string version_id;
  bool operator==(const PlanRoot&) const = default;
};

// One version the web service resolved, as the user reviews it.
struct InstallPlanItem {
  manifest::RefParts ref;
  std::string name;
  std::string version;  // semantic version text
  std::string version_id;
  InstallReason reason = InstallReason::Requested;
  std::uint64_t size_bytes = 0;
  bool already_installed = false;
  bool has_code = false;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<manifest::ScanStatus> scan_status;
  std::optional<bool> verified_creator;
  bool operator==(const InstallPlanItem&) const = default;
};

// A conflict the web service reported, named by the side that is not planned.
struct RefReason {
  std::string ref;
  std::string reason;
  bool operator==(const RefReason&) const = default;
};

struct InstallPlan {
  std::string plan_id;
  PlanRoot root;
  std::vector<InstallPlanItem> items;  // in the order the web service resolved them
  std::uint64_t total_bytes = 0;       // of the items not installed yet
  // The least compatible item's. The plan calls the four values `Compat`; they are the
  // compatibility verdict's `CompatStatus`, whose name is kept.
  CompatStatus compat = CompatStatus::Compatible;
  bool requires_code_consent = false;  // some item not installed yet runs code
  std::vector<RefReason> conflicts;
  std::vector<Issue> issues;
  bool operator==(const InstallPlan&) const = default;
};

// Compatible, unknown, needs update, incompatible: from most to least compatible.
int compat_rank(CompatStatus compat);

// What the store keeps under a plan id until the plan is executed.
struct StoredPlan {
  std::string install_id;
  InstallPlan plan;
  std::vector<ResolvedItem> resolved;  // same order and length as plan.items
  PlanDetails details;
  bool set_install = false;  // planned for a set of mods: execution leaves profiles and old versions alone
};

// A plain archive waiting for its mapping.
struct PendingWizard {
  std::string install_id;
  std::filesystem::path archive_path;
  ArchiveListing listing;
};

// What the user interface receives when a picked archive has no manifest.
struct WizardSession {
  std::string wizard_id;
  std::string file_name;
  std::vector<ArchiveTreeNode> tree;
  std::vector<archive::RootMapping> proposed;
  std::vector<std::string> roots;  // the roots the install provides, by ascending root number
  bool operator==(const WizardSession&) const = default;
};

// A picked file either installed at once (`Installed`, the stored version) or opened a wizard
// (`Wizard`, its session). Each alternative is told by its record's type.
using LocalInstallOutcome = std::variant<VersionRecord, WizardSession>;

// The state every copy of a service shares: the plans (ids oldest first) and the pending wizards,
// behind the one mutex of the plan state.
struct InstallServiceState : InstallPlanState<StoredPlan> {
  std::vector<std::string> wizard_ids;  // oldest first
  std::map<std::string, PendingWizard, std::less<>> wizards;
  // Keeps wizard commits apart, so that two commits never pick the same free reference.
  std::mutex commit_mutex;
};

class InstallService {
 public:
  explicit InstallService(CorePorts ports);

  const CorePorts& ports() const { return ports_; }
  InstallServiceState& state() const { return *state_; }
  // The state's lock; hold it only for map and list changes.
  std::unique_lock<std::mutex> lock_state() const { return std::unique_lock(state_->mutex); }

  // One mod at an exact version ("=<version>") or at any version ("*").
  CoreResult<InstallPlan> plan_install(const std::string& install_id, const manifest::RefParts& mod_ref,
                                       const std::optional<platform::Version>& version);
  // Several mods in one plan, the first being the plan's root; the stored plan is marked as a set
  // install.
  CoreResult<InstallPlan> plan_install_set(const std::string& install_id, std::vector<ModRequirement> requirements);

  // Keeps a plan, dropping the oldest beyond the limit.
  void store_plan(std::string plan_id, StoredPlan plan);
  // Keeps a pending wizard, dropping the oldest beyond the limit.
  void remember_wizard(std::string wizard_id, PendingWizard wizard);

 private:
  CorePorts ports_;
  std::shared_ptr<InstallServiceState> state_;
};

// The web service's record of a version, or none when it cannot be had (logged at debug level as
// "version details unavailable").
std::optional<RemoteVersionDetail> fetch_version_details(const CorePorts& ports, const std::string& version_id);

// Resolves the requirements with the web service, checks every resolved version against the
// revocation list, the library (installed, pinned) and its compatibility, stores the plan and
// returns it.
CoreResult<InstallPlan> plan_install_items(std::vector<ModRequirement> requirements, InstallService& service,
                                           const std::string& install_id);

// Takes the stored plan out of the store and installs every version the library lacks, in plan
// order; returns the records of all the plan's versions in plan order. `cancel` is read before each
// version, while waiting for a download and before extraction.
CoreResult<std::vector<VersionRecord>> execute_install_plan(InstallService& service, const std::string& plan_id,
                                                            bool code_consent, const ProgressSink& progress,
                                                            const CodeGate* gate,
                                                            std::shared_ptr<const CancelFlag> cancel);

// A file picked on disk: a package with a top-level "quorvel.json" is installed at once; any other
// archive opens an install wizard.
CoreResult<LocalInstallOutcome> install_package_file(InstallService& service, const std::string& install_id,
                                                     const std::filesystem::path& archive_path,
                                                     const ProgressSink& progress, const CancelFlag& cancel);

// The proposed mapping of a plain archive from the definition's heuristics (root name -> globs).
std::vector<archive::RootMapping> propose_wizard_mapping(const std::vector<ArchiveTreeNode>& nodes,
                                                         const std::map<std::string, std::vector<std::string>>& rules);

// Commits a wizard: a new local mod whose manifest installs the archive's mapped folders.
CoreResult<VersionRecord> install_from_wizard(InstallService& service, const std::string& wizard_id,
                                              const std::vector<archive::RootMapping>& mapping,
                                              const std::string& name, const ProgressSink& progress,
                                              const CancelFlag& cancel);

// Lower-case ASCII letters, digits and single dashes, 2 to 60 characters ("mod" when nothing is left).
std::string slug_from_name(std::string_view name);

// The manifest of a wizard import, checked like any package's manifest. Its kind follows the roots
// of the rows: "plugin" when one targets the game or the plug-ins folder, else "script" when one
// targets the scripts folder, else "asset-pack".
CoreResult<manifest::Manifest> build_wizard_manifest(const std::string& slug, std::string_view name,
                                                     std::string_view archive_file_name,
                                                     const std::vector<ArchiveTreeNode>& nodes,
                                                     const std::vector<archive::RootMapping>& mapping);

}  // namespace qv::core
