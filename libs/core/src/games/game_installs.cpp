#include "qv/core/games/game_installs.hpp"

#include <algorithm>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/core_types/deploy/staging_root_check.hpp"
#include "qv/gsd/model.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;
using gsd::model::Gsd;
using gsd::model::GsdBuildStatus;

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

BuildStatus status_of(GsdBuildStatus status) {
  switch (status) {
    case GsdBuildStatus::Supported:
    case GsdBuildStatus::Deprecated: return BuildStatus::Known;
    case GsdBuildStatus::Prerelease: return BuildStatus::Prerelease;
    case GsdBuildStatus::Unknown: return BuildStatus::Unknown;
  }
  return BuildStatus::Unknown;
}

// The definition of the game, or none when the look-up fails.
std::optional<Gsd> definition_or_none(const CorePorts& ports) {
  auto definition = ports.gsd->definition_for(kManagedGameId);
  if (!definition) return std::nullopt;
  return std::move(*definition);
}

BuildIdentity build_for(const std::optional<Gsd>& definition, const BuildIdentity& identified) {
  if (!definition) return identified;
  return match_build(*definition, identified.version, identified.exe_sha256);
}


bool ready_for(const CorePorts& ports, const std::optional<Gsd>& definition, const StoredInstall& install) {
  if (!definition || !install.build_version || install.build_status == BuildStatus::Unknown) return false;
  const Gsd resolved = gsd::model::resolve_definition_for_build(*definition, install.build_version->components());
  auto roots = ports.gsd->evaluate_install(resolved, install_location(install));
  return roots && !roots->empty();
}

}  // namespace

BuildIdentity match_build(const Gsd& definition, const std::optional<std::vector<std::uint32_t>>& version,
                          const std::optional<Digest>& exe_sha256) {
  const gsd::model::GsdBuild* found = nullptr;
  if (exe_sha256) {
    const std::string hex = sha256_to_hex(*exe_sha256);
    for (const auto& entry : definition.builds) {
      if (std::ranges::any_of(entry.exe_sha256, [&](const std::string& h) { return equal_ignoring_ascii_case(h, hex); })) {
        found = &entry;
        break;
      }
    }
  }
  if (!found && version) {
    for (const auto& entry : definition.builds) {
      if (build_parts_equal(entry.version, *version)) {
        found = &entry;
        break;
      }
    }
  }
  if (!found) return BuildIdentity{version, exe_sha256, BuildStatus::Unknown};
  return BuildIdentity{found->version, exe_sha256, status_of(found->status)};
}

CoreResult<bool> mods_deployed(const CorePorts& ports, const StoredInstall& install) {
  auto state = ports.deploy->deployed_files(deploy_record_of(install));
  if (!state) return std::unexpected(state.error());
  // Files and backups are what a restore still has to put right, as the staging check and the
  // removal's command count them. The core's own removal and folder-switch rule also counts a folder
  // a deploy created; that one is not followed: a created folder the player put files into stays
  // recorded after the vanilla game is restored, and would keep the install from ever being removed,
  // while a kept backup without its file is a game original only a restore puts back.
  return !state->files.empty() || !state->backups.empty();
}

SameVolume same_volume(VolumeProbe& probe, const fs::path& a, const fs::path& b) {
  auto first = probe.probe(a);
  if (!first || first->volume.empty()) return SameVolume::Unknown;
  auto second = probe.probe(b);
  if (!second || second->volume.empty()) return SameVolume::Unknown;
  return first->volume == second->volume ? SameVolume::Yes : SameVolume::No;
}

CoreResult<std::vector<DetectedInstall>> detect_game_installs(const CorePorts& ports) {
  const auto definition = definition_or_none(ports);
  auto installs = ports.repo->list_installs();
  if (!installs) return std::unexpected(installs.error());
  std::vector<DetectedInstall> rows;
  for (const auto& candidate : ports.game_host->detect()) {
    DetectedInstall row;
    row.root = path_to_string_lossy(candidate.folder);
    // Added when some install's game folder is this folder, also under another name (a link, a
    // second mount): on Linux a name's letter case counts, and a folder can have two names.
    row.already_added =
        std::ranges::any_of(*installs, [&](const StoredInstall& i) { return same_folder(i.root, candidate.folder); });
    row.build = build_state(build_for(definition, candidate.build));
    row.store = candidate.store;
    rows.push_back(std::move(row));
  }
  return rows;
}

CoreResult<StoredInstall> add_game_install(const CorePorts& ports, const fs::path& folder) {
  auto installs = ports.repo->list_installs();
  if (!installs) return std::unexpected(installs.error());
  // The same folder under another name (a link, a second mount) is the same game folder: two
  // installs of it would deploy into it through two journals.
  for (const auto& i : *installs) {
    if (same_folder(i.root, folder)) return std::unexpected(CoreError::conflict(std::string(kFolderAlreadyAdded)));
  }
  auto identified = ports.game_host->identify(folder);
  if (!identified) return std::unexpected(identified.error());
  const BuildIdentity build = build_for(definition_or_none(ports), *identified);

  InstallStore store = InstallStore::Manual;
  for (const auto& candidate : ports.game_host->detect()) {
    if (same_folder(candidate.folder, folder)) {
      store = candidate.store;
      break;
    }
  }

  const platform::TimePoint now = ports.clock->now();
  StoredInstall install;
  // The id generator's form, 32 hexadecimal digits as profiles and versions get them, where the
  // game-install record describes the hyphenated UUID text; both forms are compared as texts only.
  install.id = ports.ids->new_id();
  install.store = store;
  install.root = folder;
  install.staging_root = ports.game_host->data_dir(folder);
  // The install's own folder goes inside the staging folder (the backend appends the id): its
  // place must be one that no other user can take.
  if (auto unsafe = unsafe_staging_root(install.staging_root / install.id, folder))
    return std::unexpected(CoreError::permission_denied(*unsafe));
  install.documents_dir = ports.game_host->documents_dir();
  put_build(install, build);
  install.last_seen_build = install.build_version;
  install.method_preference = DeployPreference::Auto;
  install.is_active = installs->empty();
  install.added_at = now;

  StoredProfile profile;
  profile.id = ports.ids->new_id();
  profile.install_id = install.id;
  profile.name = "Default";
  profile.is_active = true;
  profile.created_at = now;
  profile.updated_at = now;

  if (auto r = add_game_install_records(*ports.repo, install, profile); !r) return std::unexpected(r.error());
  ports.events->forward_core_event(InstallAdded{install.id, profile.id});
  return install;
}

GameInstall describe_game_install(const CorePorts& ports, const StoredInstall& install) {
  const auto definition = definition_or_none(ports);
  const BuildIdentity build = build_of(install);
  GameInstall view;
  view.id = install.id;
  view.store = install.store;
  view.root = path_to_string_lossy(install.root);
  view.staging_root = path_to_string_lossy(install.staging_root);
  view.build = build_state(build);
  view.deploy_method = install.method_preference;
  view.active = install.is_active;
  if (definition) view.gsd_revision = definition->revision;
  if (install.last_seen_build &&
      !(install.build_version && build_versions_equal(*install.build_version, *install.last_seen_build))) {
    view.previous_build = install.last_seen_build->to_string();
  }
  if (install.launch) view.launch_method = install.launch->definition.name;
  view.staging_same_volume = same_volume(*ports.volumes, install.staging_root, install.root);
  view.running = ports.game->is_running(install);
  view.ready = ready_for(ports, definition, install);
  return view;
}

CoreResult<GameState> get_game_state(const CorePorts& ports, const std::string& install_id) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  return GameState{install->id, ports.game->is_running(*install), build_state(build_of(*install))};
}

CoreResult<StoredInstall> set_active_game_install(const CorePorts& ports, const std::string& install_id) {
  return set_active_game_install(*ports.repo, install_id);
}

CoreResult<void> remove_game_install(const CorePorts& ports, const std::string& install_id) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto deployed = mods_deployed(ports, *install);
  if (!deployed) return std::unexpected(deployed.error());
  if (*deployed) return std::unexpected(CoreError::conflict(std::string(kModsDeployedOnRemove)));
  return remove_game_install_records(*ports.repo, install_id);
}

CoreResult<StoredInstall> refresh_install_build(const CorePorts& ports, const std::string& install_id) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto identified = ports.game_host->identify(install->root);
  if (!identified) return std::unexpected(identified.error());
  const BuildIdentity current = build_for(definition_or_none(ports), *identified);
  const BuildIdentity previous = build_of(*install);
  if (same_build(current, previous)) return std::move(*install);

  StoredInstall updated = *install;
  put_build(updated, current);
  const bool version_changed = !build_versions_match(current.version, previous.version);
  if (version_changed) updated.last_seen_build = install->build_version;
  if (auto r = ports.repo->save_install(updated); !r) return std::unexpected(r.error());
  if (version_changed) ports.events->forward_core_event(BuildChanged{updated.id, previous, current});
  ports.events->forward_core_event(GameStateChanged{updated.id, current, ports.game->is_running(updated)});
  return updated;
}

}  // namespace qv::core
