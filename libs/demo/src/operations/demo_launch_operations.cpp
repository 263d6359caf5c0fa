// The demo's launch settings and play. The one launch method is the made-up Demo Loader; a play
// checks that the game could start, answers the install's state at once and leaves the simulated
// deploy (or clean-up), the start and the 90-second session to a demo job. No program is started.
#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/shared/demo_lookups.hpp"
#include "qv/demo/demo_backend.hpp"
#include "demo_operation_helpers.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_loader.hpp"
#include "qv/demo/demo_option_check.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

AppError loader_not_found() { return demo_error(ErrorCode::NotFound, "Mod loader not found."); }

std::optional<backend::LaunchMethod> demo_method_by_id(std::string_view id) {
  for (auto& method : load_demo_loader_manifest(std::nullopt)) {
    if (method.id == id) return std::move(method);
  }
  return std::nullopt;
}

std::string joined_file_names(const backend::LaunchMethod& method) {
  std::string out;
  for (const auto& name : method.file_names) out += (out.empty() ? "" : " or ") + name;
  return out;
}

// The change applied to a copy of the saved setup; nothing is stored here.
// A method text that names none of the demo's methods, in whatever form, is a method not found.
std::expected<std::optional<DemoLaunchSetup>, AppError> changed_setup(std::optional<DemoLaunchSetup> working,
                                                                      const backend::LaunchChange& change) {
  if (change.method) {
    if (!*change.method) {
      working.reset();
    } else {
      auto method = demo_method_by_id(platform::trim(**change.method));
      if (!method) return std::unexpected(loader_not_found());
      const bool same = working && working->method == method->id;
      if (!same) {
        if (!change.confirmed) {
          return std::unexpected(demo_error(
              ErrorCode::PermissionDenied,
              fmt::format("{} {} was not confirmed. A mod loader starts a program on this computer with arguments its "
                          "author chose, so Quorvel shows you the definition and asks first.",
                          method->name, method->version)));
        }
        working = DemoLaunchSetup{method->id, std::nullopt, {}};
      }
    }
  }
  if (!change.program && !change.options) return working;
  if (!working) return std::unexpected(demo_error(ErrorCode::Validation, "Choose a mod loader first."));
  auto method = demo_method_by_id(working->method);
  if (!method) return std::unexpected(loader_not_found());
  if (change.program) {
    if (!*change.program) {
      working->program.reset();
    } else {
      const std::string program(platform::trim(**change.program));
      const std::string_view file = last_path_component(program);
      if (!backend::any_name_eq_ignore_case(method->file_names, file)) {
        return std::unexpected(demo_error(ErrorCode::Validation, fmt::format("{} is not the program of {}. Choose {}.", file,
                                                                             method->name, joined_file_names(*method))));
      }
      working->program = program;
    }
  }
  if (change.options) {
    for (const auto& [id, value] : *change.options) {
      auto option = std::ranges::find(method->options, id, &backend::ModOption::id);
      if (option == method->options.end()) {
        return std::unexpected(demo_error(ErrorCode::Validation, fmt::format("This mod loader has no option `{}`.", id)));
      }
      if (auto fits = check_demo_option_value(*option, value); !fits) return std::unexpected(std::move(fits.error()));
      working->options[id] = value;
    }
  }
  return working;
}

}  // namespace

AsyncResult<std::vector<backend::LaunchMethod>> DemoBackend::launch_methods_list(std::string install_id) {
  std::vector<backend::LaunchMethod> out;
  {
    auto locked = lock_state();
    auto install = std::ranges::find(locked->installs, install_id, &DemoInstall::id);
    if (install == locked->installs.end()) co_return std::unexpected(demo_install_not_found());
    auto saved = locked->launch_setups.find(install_id);
    const DemoLaunchSetup* setup = saved == locked->launch_setups.end() ? nullptr : &saved->second;
    for (auto& method : load_demo_loader_manifest(install->build.version)) out.push_back(DemoState::fill_launch_method(std::move(method), setup));
  }
  co_return out;
}

AsyncResult<backend::LaunchSetup> DemoBackend::launch_setup_get(std::string install_id) {
  auto locked = lock_state();
  co_return locked->launch_setup(install_id);
}

AsyncResult<backend::LaunchSetup> DemoBackend::launch_setup_set(std::string install_id, backend::LaunchChange change) {
  auto locked = lock_state();
  auto install = std::ranges::find(locked->installs, install_id, &DemoInstall::id);
  if (install == locked->installs.end()) co_return std::unexpected(demo_install_not_found());
  if (install->active && locked->game_running) co_return std::unexpected(demo_game_running());
  std::optional<DemoLaunchSetup> working;
  if (auto saved = locked->launch_setups.find(install_id); saved != locked->launch_setups.end()) working = saved->second;
  auto next = changed_setup(std::move(working), change);
  if (!next) co_return std::unexpected(std::move(next.error()));
  if (*next) {
    locked->launch_setups[install_id] = std::move(**next);
  } else {
    locked->launch_setups.erase(install_id);
  }
  co_return locked->launch_setup(install_id);
}

AsyncResult<backend::GameState> DemoBackend::play(backend::PlayMode mode) {
  const bool clean = mode == backend::PlayMode::clean;
  if (!clean) {
    if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  }
  core::GameState answer;
  {
    auto locked = lock_state();
    if (locked->game_running) co_return std::unexpected(demo_game_running());
    auto install = std::ranges::find_if(locked->installs, &DemoInstall::active);
    if (install == locked->installs.end()) {
      co_return std::unexpected(demo_no_active_install());
    }
    if (!install->ready) {
      co_return std::unexpected(demo_error(ErrorCode::GameNotFound, "This game build isn't supported yet. Check for app updates."));
    }
    if (auto setup = locked->launch_setup(install->id); setup && !setup->issues.empty()) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, setup->issues.front().message));
    }
    auto active = locked->require_active_install();
    if (!active) co_return std::unexpected(std::move(active.error()));
    answer = {active->install_id, active->game_running, active->build};
  }
  bool deploy_first = false;
  {
    auto locked = lock_state();
    if (clean) {
      deploy_first = !locked->deployed.entries.empty();
    } else {
      auto preview = locked->deploy_preview();
      if (!preview) co_return std::unexpected(std::move(preview.error()));
      deploy_first = !preview->up_to_date;
    }
  }
  DemoPlay play;
  play.clean = clean;
  play.deploy_first = deploy_first;
  if (!clean) play.guard = shared()->auto_deploy.take();
  start_demo_play_job(*this, std::move(play));
  co_return backend::reshape_game_state(answer);
}

}  // namespace qv::demo
