#include "qv/core/library/taken_back_catalogue.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "qv/core/core_events.hpp"
#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core_types/library/local_version_id.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

CoreResult<std::vector<manifest::RefParts>> refill_taken_back_catalogue_data(const CorePorts& ports,
                                                                            const std::vector<TakenBackVersion>& taken) {
  std::vector<manifest::RefParts> changed;
  std::map<std::string, std::vector<manifest::RefParts>> changed_by_install;
  // One answer per mod, a failed one too.
  std::map<manifest::RefParts, std::optional<RemoteMod>> mods;
  for (const auto& back : taken) {
    auto versions = ports.repo->list_install_versions(back.install_id);
    if (!versions) return std::unexpected(versions.error());
    const auto version = std::find_if(versions->begin(), versions->end(), [&](const StoredVersion& v) {
      return v.mod_ref == back.mod_ref && v.version == back.version;
    });
    if (version == versions->end() || version->remote_meta || is_local_version_id(version->id)) continue;

    auto [known, asked] = mods.try_emplace(back.mod_ref);
    if (asked) {
      auto mod = wait_platform_task(ports.api->get_mod(back.mod_ref));
      if (mod) {
        known->second = std::move(*mod);
      } else {
        platform::log_info(kLibraryLogTarget, "the catalogue's record of a mod taken back could not be had",
                           {{"mod", back.mod_ref.to_string()}, {"error", mod.error().message()}});
        // Out of reach, the service is not asked for the others either.
        if (mod.error().is<error_kind::Offline>()) break;
      }
    }
    if (!known->second) continue;
    const RemoteMod& mod = *known->second;
    const std::optional<RemoteVersionDetail> detail = fetch_version_details(ports, version->id);

    ResolvedItem item;
    item.ref = back.mod_ref;
    item.version_id = version->id;
    item.version = version->version;
    const auto listed = std::find_if(mod.versions.begin(), mod.versions.end(),
                                     [&](const RemoteVersion& v) { return v.version == version->version; });
    item.has_code = listed != mod.versions.end() ? listed->has_code : manifest::kind_runs_code(version->manifest.kind);
    const RemoteMeta meta = build_remote_meta(item, &mod, detail ? &*detail : nullptr);
    if (auto stored = ports.repo->set_remote_meta(back.install_id, version->id, meta); !stored) {
      return std::unexpected(stored.error());
    }
    if (std::find(changed.begin(), changed.end(), back.mod_ref) == changed.end()) changed.push_back(back.mod_ref);
    auto& of_install = changed_by_install[back.install_id];
    if (std::find(of_install.begin(), of_install.end(), back.mod_ref) == of_install.end()) of_install.push_back(back.mod_ref);
  }
  if (ports.events) {
    for (auto& [install_id, refs] : changed_by_install) ports.events->forward_core_event(ModsChanged{install_id, std::move(refs)});
  }
  return changed;
}

}  // namespace qv::core
