#include "qv/game/launch.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/relative_path.hpp"
#include "qv/core_types/deploy/native_registry.hpp"
#include "qv/game/larp_launch.hpp"
#include "qv/game/launch_checks.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/game/wine_folder_names.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::path_text;

namespace fs = std::filesystem;

namespace {

constexpr const char* kLaunchLog = "qv_game::launch";
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

bool ascii_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file below the game folder as the started program names it. A Windows program run through
// Wine or Proton gets the folder as Wine names it ("Z:\...", or "C:\..." inside the drive_c of the
// prefix the program lies in), as "game-dir.txt" names it, and one backslash before the relative
// text; a Unix path would be looked for on the program's own drive. Any other program gets the path.
std::string game_folder_file_text(const fs::path& folder, std::string_view relative, const fs::path& program) {
    if (is_windows_program(program)) {
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(folder, ec);
        if (auto named = wine_folder_text(ec ? folder : real, program)) {
            if (named->back() != '\\') named->push_back('\\');
            return *named + std::string(relative);
        }
    }
    std::string out = path_text(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out + std::string(relative);
}

}  // namespace

std::expected<LaunchPlan, GameError> plan_store_or_direct(const Definition& gsd, GameStore store,
                                                          const fs::path& install_folder, LaunchMode mode,
                                                          const std::optional<std::string>& epic_app_name) {
    std::vector<std::string> mode_args;
    if (auto it = gsd.launch_modes.find(std::string(launch_mode_text(mode))); it != gsd.launch_modes.end()) {
        mode_args = it->second.args;
    }
    if (store == GameStore::Steam && gsd.stores.steam && gsd.stores.steam->app_id &&
        ascii_digits(*gsd.stores.steam->app_id)) {
        const auto& steam = *gsd.stores.steam;
        const auto& tmpl = mode_args.empty() ? steam.launch : steam.launch_with_args;
        if (tmpl) {
            std::string uri = *tmpl;
            replace_all(uri, "{appId}", *steam.app_id);
            std::vector<std::string> quoted;
            for (const auto& a : mode_args) quoted.push_back(a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
            replace_all(uri, "{args}", percent_encode(fmt::format("{}", fmt::join(quoted, " "))));
            return StoreLink{uri};
        }
    }
    if (store == GameStore::Epic && gsd.stores.epic && gsd.stores.epic->launch && mode_args.empty()) {
        const auto& epic = *gsd.stores.epic;
        const std::optional<std::string> name = epic.app_name ? epic.app_name : epic_app_name;
        if (name && !name->empty()) {
            std::string uri = *epic.launch;
            replace_all(uri, "{appName}", percent_encode(*name));
            return StoreLink{uri};
        }
    }
    if (auto exe = find_game_executable(install_folder, gsd.executables)) {
        return Executable{*exe, mode_args, install_folder};
    }
    return std::unexpected(
        GameError::not_a_game_folder(install_folder, fmt::format("none of {} found", fmt::join(gsd.executables, ", "))));
}

std::expected<LaunchPlan, GameError> plan_method_launch(const GameService& service, const Definition& gsd,
                                                        const InstallRecord& install, const LaunchBinding& binding,
                                                        LaunchMode mode) {
    const fs::path& program = *binding.program;
    const PlaceholderValues values = launch_placeholder_values(service.env(), &gsd, install.root, program);
    auto command = build_method_command(binding, mode, values);
    if (!command) return std::unexpected(GameError::launch(launch_command_failure_text(binding, command.error())));
    const fs::path working_dir = command->working_dir ? core_types::normalize_relative_path(*command->working_dir)
                                                      : (program.has_parent_path() ? program.parent_path() : program);
    auto bootstrap = resolve_launch_bootstrap(install.root, install.binding, mode);
    if (!bootstrap) return std::unexpected(bootstrap.error());
    const fs::path started = bootstrap->value_or(program);
    Environment env = command->env;
    env["QUORVEL_PLAY_MODE"] = std::string(launch_mode_text(mode));
    if (core_types::provides_native_abi_v1(binding.method.provides)) {
        env["QUORVEL_NATIVE_REGISTRY"] = game_folder_file_text(install.root, core_types::kNativeRegistryTargetPath, started);
        env["QUORVEL_NATIVE_PLUGIN_ROOT"] = game_folder_file_text(install.root, "quorvel/plugins", started);
        env["QUORVEL_NATIVE_INSTALL_ID"] = install.id;
    }
    // The distribution root of a VAD-IROR run comes from the package's launch command, and the
    // run reads, creates and replaces files below it: it must be the distribution of the launcher
    // the user chose. Checked here, where that launcher is known: a modded start through a launch
    // bootstrap starts the bootstrap, not that launcher.
    if (auto own = check_larp_run_root(program, env); !own) {
        return std::unexpected(GameError::launch(fmt::format("{}: {}", path_text(started), own.error().text())));
    }
    return Method{started, command->args, working_dir, std::move(env)};
}

std::expected<std::optional<std::uint32_t>, GameError> execute_launch_plan(const ProcessLauncher& launcher,
                                                                           const LaunchPlan& plan) {
    auto failed = [](const std::string& what, const IoError& e) {
        if (e.is_no_windows_runner()) return std::unexpected(GameError::no_windows_runner());
        return std::unexpected(GameError::launch(fmt::format("{}: {}", what, e.text())));
    };
    if (const auto* link = std::get_if<StoreLink>(&plan)) {
        platform::log_info(kLaunchLog, "launching game through store", {{"uri", link->uri}});
        auto opened = launcher.open(link->uri);
        if (!opened) return failed(link->uri, opened.error());
        return std::optional<std::uint32_t>();
    }
    if (const auto* exe = std::get_if<Executable>(&plan)) {
        platform::log_info(kLaunchLog, "launching game executable",
                           {{"exe", path_text(exe->exe)}, {"args", fmt::format("{}", fmt::join(exe->args, " "))}});
        auto pid = launcher.spawn(exe->exe, exe->args, exe->working_dir);
        if (!pid) return failed(path_text(exe->exe), pid.error());
        return std::optional<std::uint32_t>(*pid);
    }
    const auto& method = std::get<Method>(plan);
    std::vector<std::string> names;
    for (const auto& [name, value] : method.env) names.push_back(name);
    platform::log_info(kLaunchLog, "launching game through its launch method",
                       {{"exe", path_text(method.program)},
                        {"args", fmt::format("{}", fmt::join(method.args, " "))},
                        {"env", fmt::format("{}", fmt::join(names, ","))}});
    auto pid = launcher.spawn_with_env(method.program, method.args, method.working_dir, method.env);
    if (!pid) return failed(path_text(method.program), pid.error());
    return std::optional<std::uint32_t>(*pid);
}

core_types::CoreResult<LaunchOutcome> launch_game(GameService& service, const InstallRecord& install, LaunchMode mode,
                                            const DeploymentSnapshot* snapshot, ExitCallback on_exit) {
    const DefinitionPtr gsd = service.definition();
    if (!gsd) return std::unexpected(game_error_to_core(GameError::no_definition()));
    service.refresh_process_names(install);
    if (service.is_running(install.root)) return std::unexpected(core_types::CoreError::game_running());

    std::expected<LaunchPlan, GameError> plan = std::unexpected(GameError::no_definition());
    if (!install.binding) {
        std::optional<std::string> epic_name;
        if (install.store == GameStore::Epic) epic_name = epic_app_name_for_install(service.env(), *gsd, install.root);
        plan = plan_store_or_direct(*gsd, install.store, install.root, mode, epic_name);
    } else if (!install.binding->program) {
        return std::unexpected(core_types::CoreError::conflict(
            fmt::format("Quorvel doesn't know where {} is installed. Locate it in Settings › Game installs.",
                        install.binding->method.name)));
    } else {
        auto blockers = launch_blockers(service.env(), *gsd, install, *install.binding);
        if (!blockers.empty()) return std::unexpected(core_types::CoreError::conflict(blockers.front().message));
        plan = plan_method_launch(service, *gsd, install, *install.binding, mode);
    }
    if (!plan) return std::unexpected(game_error_to_core(plan.error()));

    if (auto checked = check_launch_bootstrap(install, mode, snapshot); !checked) {
        return std::unexpected(core_types::CoreError::conflict(checked.error().text()));
    }

    // Nothing to run a Windows program with is for the user to settle: a refusal that says what to
    // do (the core's conflict), not a failure of the start.
    const auto not_started = [](const GameError& error) {
        if (error.kind() == GameError::Kind::NoWindowsRunner) {
            platform::log_warn(kLaunchLog, "the game cannot start: no Wine or Proton");
        }
        return std::unexpected(game_error_to_core(error));
    };
    std::optional<std::uint32_t> pid;
    if (!on_exit || std::holds_alternative<StoreLink>(*plan)) {
        auto started = execute_launch_plan(service.launcher(), *plan);
        if (!started) return not_started(started.error());
        pid = *started;
    } else {
        std::expected<std::uint32_t, IoError> started = std::unexpected(IoError{});
        fs::path program;
        if (const auto* exe = std::get_if<Executable>(&*plan)) {
            program = exe->exe;
            started = service.launcher().spawn_observed(exe->exe, exe->args, exe->working_dir, {}, install.root,
                                                        std::move(on_exit));
        } else {
            const auto& method = std::get<Method>(*plan);
            program = method.program;
            started = service.launcher().spawn_observed(method.program, method.args, method.working_dir, method.env,
                                                        install.root, std::move(on_exit));
        }
        if (!started) {
            return not_started(started.error().is_no_windows_runner()
                                   ? GameError::no_windows_runner()
                                   : GameError::launch(fmt::format("{}: {}", path_text(program), started.error().text())));
        }
        pid = *started;
    }
    return LaunchOutcome{install.id, pid, std::chrono::system_clock::now(), mode};
}

}  // namespace qv::game
