#pragma once
// The faces of the game service: the core's game port, the application's host adapter, and the
// deploy engine's running-game probes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/deploy/engine.hpp"
#include "qv/game/game_service.hpp"
#include "qv/game/launch.hpp"

namespace qv::game {

// The core's port to the game, over the shared service; operations in slot order.
class GamePort {
public:
    explicit GamePort(std::shared_ptr<GameService> service) : service_(std::move(service)) {}

    // The one launch road: the snapshot (may be null) feeds the bootstrap checks, the callback (may
    // be empty) hears the exit of a started process. The play operation is the program's only start
    // of the game, and it always hands over the deployment it just made and the follow-up that
    // records the game session; so the launch without a snapshot and a callback (`GamePort::launch`)
    // and the one without a callback (`GamePort::launch_with_journal`) would have no caller. Both
    // are this call with those arguments left empty.
    core_types::CoreResult<LaunchOutcome> launch_watched(const InstallRecord& install, LaunchMode mode,
                                                   const DeploymentSnapshot* snapshot, ExitCallback on_exit) const;
    bool is_running(const InstallRecord& install) const;
    std::vector<LaunchIssue> launch_method_issues(const InstallRecord& install) const;
    core_types::CoreResult<void> check_launcher_program(const LaunchBinding& binding, std::string_view program) const;
    std::optional<std::filesystem::path> find_launcher_program(const LaunchBinding& binding,
                                                               std::string_view install_folder) const;
    std::vector<std::uint8_t> evaluate_launch_checks(const InstallRecord& install, const LaunchBinding& binding,
                                                     const std::optional<std::string>& program) const;

private:
    std::shared_ptr<GameService> service_;
};

// The application's adapter over the service.
class GameHost {
public:
    GameHost(std::shared_ptr<GameService> service, std::optional<std::filesystem::path> mod_data_dir = std::nullopt)
        : service_(std::move(service)), mod_data_dir_(std::move(mod_data_dir)) {}

    std::vector<DetectedGame> detect() const { return service_->detect(); }
    // The core's host interface calls this `identify`; the adapter keeps the service's name.
    core_types::CoreResult<BuildIdentity> identify_install(const std::filesystem::path& install_folder) const {
        return service_->identify_install(install_folder);
    }
    // The wiring's name for the same operation.
    core_types::CoreResult<BuildIdentity> identify(const std::filesystem::path& install_folder) const {
        return identify_install(install_folder);
    }
    std::optional<std::filesystem::path> documents_dir() const;
    std::filesystem::path data_dir(const std::filesystem::path& install_folder) const;

private:
    std::shared_ptr<GameService> service_;
    std::optional<std::filesystem::path> mod_data_dir_;
};

// The deploy engine's probe over the service: the stored process names are not refreshed. The
// game component's account calls the probe's one operation `is_running`; the deploy engine, which
// owns the interface, calls it `is_game_running` and hands it the install context, and its name is
// the one kept.
class ServiceRunningProbe final : public deploy::GameRunningProbe {
public:
    explicit ServiceRunningProbe(std::shared_ptr<const GameService> service) : service_(std::move(service)) {}
    bool is_game_running(const deploy::InstallContext& ctx) override { return service_->is_running(ctx.game_root); }

private:
    std::shared_ptr<const GameService> service_;
};

// A probe by process names alone, without a service (the built-in executable names by default).
// The restore of the vanilla game without a library builds its engine with it, under the name
// `GameProcessProbe` there.
class ProcessNameProbe final : public deploy::GameRunningProbe {
public:
    ProcessNameProbe(std::shared_ptr<const SystemEnv> env, std::vector<std::string> names = default_executable_names())
        : env_(std::move(env)), names_(std::move(names)) {}
    // Whether a process with one of the names runs from the install's game folder.
    bool is_running(const deploy::InstallContext& ctx) const {
        return !game_processes_in_folder(*env_, names_, ctx.game_root).empty();
    }
    // The deploy engine's name for the same question.
    bool is_game_running(const deploy::InstallContext& ctx) override { return is_running(ctx); }

private:
    std::shared_ptr<const SystemEnv> env_;
    std::vector<std::string> names_;
};

}  // namespace qv::game
