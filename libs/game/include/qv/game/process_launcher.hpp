#pragma once
// Starting the processes of a game launch: store links, programs with their arguments, working
// folder and extra environment, and observed starts whose output is captured and whose end is
// reported on a "game-exit" thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/game_error.hpp"
#include "qv/game/run_report.hpp"
#include "qv/game/unique_fd.hpp"

namespace qv::game {

using Environment = std::map<std::string, std::string>;  // iterated in ascending byte order of names

// How the game layer starts programs (the wiring hands the game service one as its
// `BootstrapLauncher`).
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Opens a store link (or anything the desktop can open) with the desktop's opener.
    virtual std::expected<void, IoError> open(std::string_view target) const = 0;
    // `spawn_with_env` with an empty environment.
    std::expected<std::uint32_t, IoError> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                                const std::filesystem::path& working_dir) const {
        return spawn_with_env(program, args, working_dir, {});
    }
    // Starts the program with its output sent to the null device; does not wait for it.
    virtual std::expected<std::uint32_t, IoError> spawn_with_env(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& args,
                                                                 const std::filesystem::path& working_dir,
                                                                 const Environment& env) const = 0;
    // Starts the program with its output captured and hands its end to `on_exit` on a "game-exit"
    // thread. On failure the callback is dropped uncalled.
    virtual std::expected<std::uint32_t, IoError> spawn_observed(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& args,
                                                                 const std::filesystem::path& working_dir,
                                                                 const Environment& env,
                                                                 const std::filesystem::path& game_dir,
                                                                 ExitCallback on_exit) const = 0;
};

// The command a start runs.
struct GameCommand {
    std::vector<std::string> argv;  // argv[0] is the program to execute
    Environment env;                // set over the inherited environment, in name order
    std::filesystem::path working_dir;
    bool through_windows_runner = false;  // a Windows program run through Wine
    // A run of the VAD-IROR launcher: its canonical distribution root (the working folder, where its
    // logs go); inherited "LARP_" variables are then not passed on.
    std::optional<std::filesystem::path> larp_root;
};

struct PosixLauncherConfig {
    // The desktop's opener for links, looked up in the absolute entries of PATH only.
    std::string opener = "xdg-open";
    // How a Windows program (a PE file) is run: the runner's command in front of the program path
    // ("wine" from an absolute PATH entry unless set); empty when none was found.
    std::vector<std::string> windows_runner;
    // The prefix the runner uses (WINEPREFIX of the child); none leaves the inherited value.
    std::optional<std::filesystem::path> wine_prefix;
    // How long `open` waits for the opener to report a failure before leaving it running.
    std::chrono::milliseconds opener_wait{3000};
    // The local application data folder the VAD-IROR launcher's preferences lie in: the one of
    // the Wine prefix the game's environment uses (`SystemEnv::known_folder`).
    std::optional<std::filesystem::path> local_app_data;

    static PosixLauncherConfig from_environment();
};

// The Linux launcher: posix_spawn, the null device for standard input, unnamed temporary files
// for captured output, and one thread per child that waits for its end.
class PosixProcessLauncher final : public ProcessLauncher {
public:
    explicit PosixProcessLauncher(PosixLauncherConfig config = PosixLauncherConfig::from_environment())
        : config_(std::move(config)) {}

    std::expected<void, IoError> open(std::string_view target) const override;
    std::expected<std::uint32_t, IoError> spawn_with_env(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::filesystem::path& working_dir,
                                                         const Environment& env) const override;
    std::expected<std::uint32_t, IoError> spawn_observed(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::filesystem::path& working_dir,
                                                         const Environment& env, const std::filesystem::path& game_dir,
                                                         ExitCallback on_exit) const override;

    std::expected<GameCommand, IoError> build_game_command(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           const std::filesystem::path& working_dir,
                                                           const Environment& env) const;

private:
    PosixLauncherConfig config_;
};

// An unnamed file in the temporary folder that disappears when its last handle closes; for a
// VAD-IROR run (a distribution root given) the named log file in the distribution's "logs".
std::expected<UniqueFd, IoError> open_capture_file(const std::optional<std::filesystem::path>& larp_root = std::nullopt,
                                                   std::string_view name = {});

// "quorvel/diagnostics/<name>" below `folder`, opened for reading only when its canonical path lies
// inside `folder` and it is a regular file of this user's (or root's).
UniqueFd open_diagnostics_log(const std::filesystem::path& folder, std::string_view name);

// Whether a program is a Windows program (its file begins with "MZ"), which runs through the
// Windows runner.
bool is_windows_program(const std::filesystem::path& program);

// Whether a program path names the launch bootstrap ("QV6Bootstrap.exe", ASCII case ignored).
bool is_bootstrap_program(const std::filesystem::path& program);

}  // namespace qv::game
