#pragma once
// The update service: the pending updates of a game install as the user sees them, the update
// check that refreshes them from the web service, and the apply that installs chosen updates
// under the pinned, new-dependency and code-consent rules. Every operation blocks its caller (run
// them on the blocking pool).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/library/library_views.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::core {

using namespace qv::core_types;

class InstallService;
class ProgressSink;
struct InstallContext;
struct InstallPlanItem;

// The log target of the update operations.
inline constexpr std::string_view kUpdatesLogTarget = "qv_core::app::updates";

// One pending update of an installed mod.
struct ModUpdate {
  manifest::RefParts ref;
  std::string name;  // of the current installed version's manifest
  std::optional<std::string> thumbnail_url;
  std::string from;  // the current installed version
  std::string to;    // the version offered
  std::string version_id;
  std::optional<std::string> changelog_excerpt;
  bool compatible = false;
  std::uint64_t size_bytes = 0;
  platform::TimePoint published_at{};
  UpdatePolicy policy = UpdatePolicy::Notify;         // the effective policy under the mode
  UpdatePolicyChoice update_policy = UpdatePolicyChoice::Notify;  // the mod's own policy as the user chooses it
  bool code_consent = false;                          // the current version runs code
  bool operator==(const ModUpdate&) const = default;
};

// What the update operations work with: the core's ports and a copy of the install service that
// shares its plans, so that a plan made here is the install service's held plan.
class UpdateService {
 public:
  UpdateService(CorePorts ports, const InstallService& install);

  const CorePorts& ports() const { return ports_; }
  InstallService& install() const { return *install_; }

 private:
  CorePorts ports_;
  std::shared_ptr<InstallService> install_;
};

// The core application object of the wiring: the update service over a copy of the ports, sharing
// the install service's plans.
std::shared_ptr<UpdateService> build_core_app(CorePorts ports, const InstallService& install);


// The version the active profile's entry names when it is installed, else the mod's newest
// installed version; none when the mod has no installed version.
const StoredVersion* current_installed_version(const InstallContext& context, const manifest::RefParts& mod_ref);

// The pending updates of the install: each stored candidate whose mod is in the library and whose
// offered version is newer than the current one, by owner and slug. Pinned mods and mods set to
// never are listed too; their policy tells the caller.
std::vector<ModUpdate> collect_pending_updates(const InstallContext& context, AutoUpdateMode mode);
// The same after loading the definition, the install context and the mode.
CoreResult<std::vector<ModUpdate>> list_pending_updates(UpdateService& service, const std::string& install_id);

// Asks the web service for updates of the install's platform mods, keeps the answer (see
// check_mod_updates over the ports) and gives the pending updates.
CoreResult<std::vector<ModUpdate>> check_mod_updates(UpdateService& service, const std::string& install_id);

// The first plan item whose mod the library does not hold (any item when it holds no mod).
const InstallPlanItem* first_uninstalled_plan_item(const std::vector<InstallPlanItem>& items,
                                                   const std::vector<StoredMod>& mods);

// Installs the stored updates of the chosen mods. Every ref is checked before anything is planned
// (not in the library, pinned, no newer stored candidate); the plan is refused when it has errors,
// when it needs a mod outside the library and `allow_new_dependencies` is false, or without
// `code_consent` when it brings new code (a new mod that runs code, or code files the current
// version does not have with the same digest). After the install the applied candidates leave the
// stored list. Gives the versions of the executed plan; nothing for no refs.
CoreResult<std::vector<StoredVersion>> apply_mod_updates(UpdateService& service, const std::string& install_id,
                                                         const std::vector<manifest::RefParts>& refs,
                                                         const ProgressSink& progress,
                                                         std::shared_ptr<const CancelFlag> cancel, bool code_consent,
                                                         bool allow_new_dependencies);

}  // namespace qv::core
