// The demo's game installs: listing, detection, adding a folder, removing one, the active install,
// the deploy method and the library (staging) folder with its simulated move. Only `games_add`
// looks at the disk, and only to see whether the folder and the game's program exist.
#include "demo_operation_helpers.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/library/staging_check.hpp"
#include "qv/backend/shared/path_names.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_game_paths.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::array<std::string_view, 3> kGameExecutables{"GTA6.exe", "GTAVI.exe", "PlayGTAVI.exe"};
constexpr std::uint64_t kDemoGsdRevision = 42;
constexpr std::uint64_t kDemoLibraryBytes = 1'929'379'840;
constexpr std::uint64_t kDemoFreeBytes = 227'633'266'688;


DemoInstall* find_install(DemoState& state, std::string_view id) {
  auto found = std::ranges::find(state.installs, id, &DemoInstall::id);
  return found == state.installs.end() ? nullptr : &*found;
}

std::vector<core::GameInstallView> installs_view(const DemoState& state) {
  return state.list_game_installs();
}

core::GameInstallView install_view(const DemoState& state, std::string_view id) {
  for (auto& row : installs_view(state)) {
    if (row.id == id) return row;
  }
  return {};
}

bool busy_for_move(const DemoState& state) {
  if (state.running_jobs > 0) return true;
  return std::ranges::any_of(state.downloads, [](const DemoDownload& d) { return !core_types::download_finished(d.state); });
}

// Whether a folder is on a local drive, and which: a drive letter, or this system's own root.
std::optional<char> local_volume_of(std::string_view path) {
  if (auto drive = backend::drive_letter_of(path)) return drive;
  if (path.starts_with('/')) return '/';
  return std::nullopt;
}

std::expected<backend::StagingCheck, AppError> staging_check(const DemoState& state, std::string_view id,
                                                             std::string_view path) {
  auto install = std::ranges::find(state.installs, id, &DemoInstall::id);
  if (install == state.installs.end()) return std::unexpected(demo_install_not_found());
  if (install->active && state.game_running) return std::unexpected(demo_game_running());
  const std::string to = trim_demo_folder(path);
  const auto volume = local_volume_of(to);
  if (!volume) return std::unexpected(demo_error(ErrorCode::Validation, "Pick a folder on a local drive."));
  if (path_is_within(to, install->staging_root)) {
    return std::unexpected(demo_error(ErrorCode::Validation, "Pick a folder outside the current library folder."));
  }
  for (const auto& other : state.installs) {
    const bool overlaps = path_is_within(to, other.root) || (other.id != install->id && path_is_within(to, other.staging_root));
    if (overlaps) {
      return std::unexpected(
          demo_error(ErrorCode::Validation, "Pick a folder outside the game folders and other libraries."));
    }
  }
  backend::StagingCheck check;
  check.from = install->staging_root;
  check.to = to;
  check.same_volume = volume == local_volume_of(install->root);
  check.size_bytes = kDemoLibraryBytes;
  check.free_bytes = kDemoFreeBytes;
  check.redeploy = install->active;
  return check;
}

}  // namespace

AsyncResult<std::vector<backend::GameInstall>> DemoBackend::games_list() {
  std::vector<core::GameInstallView> out;
  {
    auto locked = lock_state();
    out = installs_view(*locked);
  }
  // The list reaches the page's records as the real backend's does.
  co_return backend::reshape_game_installs(out);
}

AsyncResult<std::vector<backend::DetectedInstall>> DemoBackend::games_detect() {
  std::vector<core::DetectedInstall> out;
  {
    auto locked = lock_state();
    for (const auto& install : locked->installs) {
      if (install.store == core_types::InstallStore::Manual) continue;
      out.push_back({install.root, true, install.build, install.store});
    }
    out.insert(out.end(), locked->detectable_installs.begin(), locked->detectable_installs.end());
  }
  co_return backend::reshape_detected_installs(out);
}

AsyncResult<backend::GameInstall> DemoBackend::games_add(std::string path) {
  const std::string root = trim_demo_folder(path);
  if (!is_absolute_demo_folder(root)) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Pick the game's folder (an absolute path)."));
  }
  DemoInstall install;
  {
    auto locked = lock_state();
    const bool known = std::ranges::any_of(locked->installs, [&](const DemoInstall& i) { return same_demo_folder(i.root, root); });
    if (known) co_return std::unexpected(demo_error(ErrorCode::Conflict, "This game folder is already added."));
    auto& detectable = locked->detectable_installs;
    auto found = std::ranges::find_if(detectable, [&](const DetectableInstall& d) { return same_demo_folder(d.root, root); });
    if (found != detectable.end()) {
      install.store = found->store;
      install.build = found->build;
      install.ready = found->build.status == core_types::BuildStatus::Known;
      detectable.erase(found);
    } else {
      namespace fs = std::filesystem;
      std::error_code ec;
      if (!fs::is_directory(fs::path(root), ec)) {
        co_return std::unexpected(demo_error(ErrorCode::GameNotFound, fmt::format("There's no folder at {}.", root)));
      }
      const bool has_game = std::ranges::any_of(kGameExecutables, [&](std::string_view exe) {
        std::error_code file_ec;
        return fs::is_regular_file(fs::path(root) / exe, file_ec);
      });
      install.store = core_types::InstallStore::Manual;
      install.build = has_game ? core_types::GameBuildState{locked->game_build, core_types::BuildStatus::Known}
                               : core_types::GameBuildState{std::nullopt, core_types::BuildStatus::Unknown};
      install.ready = has_game;
    }
    install.id = demo_install_id(root);
    install.root = root;
    install.staging_root = demo_staging_root(root, install.id, shared_->data_dir);
    install.deploy_method = core_types::DeployPreference::Hardlink;
    install.gsd_revision = kDemoGsdRevision;
    install.active = locked->installs.empty();
    install.running = false;
    install.staging_same_volume = core::SameVolume::Yes;
    locked->installs.push_back(install);
  }
  co_return backend::reshape_game_install(install);
}

AsyncResult<void> DemoBackend::games_remove(std::string id) {
  std::string active_id;
  {
    auto locked = lock_state();
    DemoInstall* install = find_install(*locked, id);
    if (install == nullptr) co_return std::unexpected(demo_install_not_found());
    if (install->active && locked->game_running) co_return std::unexpected(demo_game_running());
    if (install->active && !locked->deployed.entries.empty()) {
      co_return std::unexpected(AppError{ErrorCode::Conflict,
                                         "Mods are still deployed to this game. Restore vanilla first, then remove it.",
                                         json::JsonValue(json::Object{{"deployedMods", json::JsonValue(std::uint64_t{locked->deployed.entries.size()})}})});
    }
    // A running job blocks the removal of any install, active or not.
    if (locked->running_jobs > 0) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, "Wait for the running installs and deploys to finish."));
    }
    const DemoInstall removed = *install;
    std::erase_if(locked->installs, [&](const DemoInstall& i) { return i.id == removed.id; });
    locked->launch_setups.erase(removed.id);
    if (removed.store != core_types::InstallStore::Manual) {
      locked->detectable_installs.push_back({removed.root, false, removed.build, removed.store});
    }
    if (removed.active && !locked->installs.empty()) locked->installs.front().active = true;
    for (const auto& other : locked->installs) {
      if (other.active) {
        active_id = other.id;
        break;
      }
    }
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(active_id, {}); });
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::GameInstall> DemoBackend::games_set_active(std::string id) {
  core::GameInstallView out;
  {
    auto locked = lock_state();
    if (locked->game_running) co_return std::unexpected(demo_game_running());
    if (find_install(*locked, id) == nullptr) co_return std::unexpected(demo_install_not_found());
    for (auto& install : locked->installs) install.active = install.id == id;
    out = install_view(*locked, id);
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(id, {}); });
  co_return backend::reshape_game_install(out);
}

AsyncResult<backend::GameInstall> DemoBackend::games_set_deploy_method(std::string id,
                                                                      backend::DeployMethodPreference preference) {
  const core_types::DeployPreference method = backend::core_deploy_preference(preference);
  core::GameInstallView out;
  bool changed = false;
  {
    auto locked = lock_state();
    DemoInstall* install = find_install(*locked, id);
    if (install == nullptr) co_return std::unexpected(demo_install_not_found());
    if (install->active && (locked->game_running || locked->running_jobs > 0)) {
      co_return std::unexpected(
          demo_error(ErrorCode::Conflict, "Change the deploy method when the game is closed and no deploy is running."));
    }
    changed = install->deploy_method != method && install->active;
    install->deploy_method = method;
    out = install_view(*locked, id);
  }
  if (changed) {
    // Straight to the page, then one library change for the automatic deploy.
    emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(id, {}); });
    schedule_auto_deploy();
  }
  co_return backend::reshape_game_install(out);
}

AsyncResult<backend::StagingCheck> DemoBackend::games_staging_check(std::string id, std::string path) {
  auto locked = lock_state();
  auto check = staging_check(*locked, id, path);
  co_return check;
}

AsyncResult<backend::JobStarted> DemoBackend::games_staging_move(std::string id, std::string path) {
  {
    auto locked = lock_state();
    if (busy_for_move(*locked)) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, "Wait for the running downloads, installs and deploys to finish."));
    }
  }
  std::expected<backend::StagingCheck, AppError> check;
  {
    auto locked = lock_state();
    check = staging_check(*locked, id, path);
  }
  if (!check) co_return std::unexpected(std::move(check.error()));
  DemoStagingMove move{id, check->to, check->redeploy,
                       check->same_volume.value_or(false) ? core::SameVolume::Yes : core::SameVolume::No};
  std::string job = start_demo_job(*this, backend::JobKind::migrate, [move = std::move(move)](DemoJobRun run) mutable {
    return run_demo_migrate_job(std::move(run), std::move(move));
  });
  co_return backend::JobStarted{std::move(job)};
}

}  // namespace qv::demo
