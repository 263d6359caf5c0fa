#include "qv/game/process_launcher.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/game/exit_watcher.hpp"
#include "qv/game/larp_launch.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/system/programs.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProcessLauncherLog = "qv_game::launch";

// posix_spawn's attributes and file actions, released in every case.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input from the null device; output and error to the given files or the null device.
    void streams(int out, int err) {
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        stream(1, out);
        stream(2, err);
    }
    void chdir(const fs::path& dir) {
        if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
    }

    // Starts argv[0], an absolute path, with the inherited environment (its PATH without relative
    // entries, platform::child_environment) under `env`.
    std::expected<pid_t, IoError> run(const std::vector<std::string>& argv, const Environment& env, bool drop_larp = false) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        std::vector<std::string> env_strings;
        for (const std::string& inherited : platform::child_environment()) {
            const std::string_view entry(inherited);
            const auto name = entry.substr(0, entry.find('='));
            if (drop_larp && detail::ascii_istarts_with(name, "LARP_")) continue;
            if (!env.contains(std::string(name))) env_strings.emplace_back(entry);
        }
        for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        const int rc = posix_spawn(&pid, args[0], &actions_, &attr_, args.data(), envp.data());
        if (rc != 0) return std::unexpected(IoError::from_errno(rc));
        return pid;
    }

private:
    void stream(int target, int fd) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
        }
    }

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

PosixLauncherConfig PosixLauncherConfig::from_environment() {
    PosixLauncherConfig c;
    if (auto wine = platform::find_program("wine")) c.windows_runner = {wine->string()};
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix == '/') c.wine_prefix = prefix;
    c.local_app_data = LinuxSystemEnv(LinuxEnvConfig::from_environment()).known_folder(KnownFolder::LocalAppData);
    return c;
}

bool is_windows_program(const fs::path& program) {
    UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char magic[2] = {};
    return ::pread(fd.get(), magic, 2, 0) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

bool is_bootstrap_program(const fs::path& program) {
    return detail::ascii_iequals(program.filename().native(), "QV6Bootstrap.exe");
}

std::expected<UniqueFd, IoError> open_capture_file(const std::optional<fs::path>& larp_root, std::string_view name) {
    if (larp_root) return create_larp_log_file(*larp_root, name);
    const fs::path tmp = [] {
        std::error_code ec;
        auto p = fs::temp_directory_path(ec);
        return ec ? fs::path("/tmp") : p;
    }();
    UniqueFd fd(::open(tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    // File systems without unnamed files: create one and remove its name at once.
    std::string temp_name = (tmp / "qv-game-output-XXXXXX").string();
    fd.reset(::mkostemp(temp_name.data(), O_CLOEXEC));
    if (!fd) return std::unexpected(IoError::from_errno(errno));
    ::unlink(temp_name.c_str());
    return fd;
}

UniqueFd open_diagnostics_log(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder / "quorvel" / "diagnostics" / std::string(name), ec);
    if (ec || !detail::begins_with(canonical, folder)) return {};
    if (!fs::is_regular_file(canonical, ec) || ec) return {};
    UniqueFd file(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // The game folder may be one other users can write (a games folder they share): a log one of
    // them wrote is no log of this player's game; it decides no crash and goes into no report.
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !platform::is_own_plain_file(st)) return {};
    return file;
}

std::expected<GameCommand, IoError> PosixProcessLauncher::build_game_command(const fs::path& program,
                                                                             const std::vector<std::string>& args,
                                                                             const fs::path& working_dir,
                                                                             const Environment& env) const {
    std::error_code ec;
    const fs::path absolute = program.is_absolute() ? program : fs::absolute(program, ec);
    if (ec) return std::unexpected(IoError{ec, {}});
    std::vector<std::string> program_args = args;
    Environment child_env = env;
    auto larp = prepare_larp_run(absolute, program_args, child_env, config_.local_app_data);
    if (!larp) return std::unexpected(larp.error());
    const bool windows = is_windows_program(absolute);
    if (windows && config_.windows_runner.empty()) return std::unexpected(IoError::no_windows_runner());
    // Built only once every check passed, and returned as a new value.
    std::vector<std::string> argv = windows ? config_.windows_runner : std::vector<std::string>{};
    argv.push_back(absolute.string());
    argv.insert(argv.end(), program_args.begin(), program_args.end());
    if (windows && config_.wine_prefix) child_env["WINEPREFIX"] = config_.wine_prefix->string();
    const fs::path dir = *larp ? **larp : working_dir;
    return GameCommand{std::move(argv), std::move(child_env), dir, windows, *larp};
}

std::expected<void, IoError> PosixProcessLauncher::open(std::string_view target) const {
    // The opener is a command-line program: a target it would read as one of its options, or an
    // empty one, is refused before it is started.
    if (target.empty() || target.front() == '-') {
        return std::unexpected(IoError::other(fmt::format("{} cannot open \"{}\"", config_.opener, target)));
    }
    // The opener hands the link over and ends; one that is still busy is left to itself.
    auto opened = platform::run_opener(config_.opener, std::string(target), config_.opener_wait);
    if (!opened) return std::unexpected(IoError::other(opened.error()));
    return {};
}

std::expected<std::uint32_t, IoError> PosixProcessLauncher::spawn_with_env(const fs::path& program,
                                                                           const std::vector<std::string>& args,
                                                                           const fs::path& working_dir,
                                                                           const Environment& env) const {
    auto cmd = build_game_command(program, args, working_dir, env);
    if (!cmd) return std::unexpected(cmd.error());
    UniqueFd out;
    UniqueFd err;
    if (cmd->larp_root) {
        auto play = create_larp_log_file(*cmd->larp_root, "play.log");
        if (!play) return std::unexpected(play.error());
        auto play_err = create_larp_log_file(*cmd->larp_root, "play.log.err");
        if (!play_err) return std::unexpected(play_err.error());
        out = std::move(*play);
        err = std::move(*play_err);
    }
    SpawnSetup setup;
    setup.streams(out.get(), err.get());
    setup.chdir(cmd->working_dir);
    auto pid = setup.run(cmd->argv, cmd->env, cmd->larp_root.has_value());
    if (!pid) return std::unexpected(pid.error());
    platform::reap_in_background(*pid);
    return static_cast<std::uint32_t>(*pid);
}

std::expected<std::uint32_t, IoError> PosixProcessLauncher::spawn_observed(const fs::path& program,
                                                                           const std::vector<std::string>& args,
                                                                           const fs::path& working_dir,
                                                                           const Environment& env,
                                                                           const fs::path& game_dir,
                                                                           ExitCallback on_exit) const {
    auto cmd = build_game_command(program, args, working_dir, env);
    if (!cmd) return std::unexpected(cmd.error());

    BootstrapWatch watch;
    UniqueFd child_out;
    UniqueFd child_err;
    auto capture = [&](UniqueFd& child, UniqueFd& observer, std::string_view name) {
        auto file = open_capture_file(cmd->larp_root, name);
        if (!file) {
            platform::log_warn(kProcessLauncherLog, fmt::format("could not capture game output: {}", file.error().text()));
            return;
        }
        observer.reset(::fcntl(file->get(), F_DUPFD_CLOEXEC, 0));
        child = std::move(*file);
    };
    capture(child_out, watch.stdout_copy, "play.log");
    capture(child_err, watch.stderr_copy, "play.log.err");

    std::error_code ec;
    fs::path canonical_game = fs::canonical(game_dir, ec);
    if (!ec) {
        watch.game_dir = canonical_game;
        for (auto& log : watch.logs) {
            UniqueFd file = open_diagnostics_log(canonical_game, log.file_name);
            struct stat st {};
            if (file && ::fstat(file.get(), &st) == 0) log.start_offset = static_cast<std::uint64_t>(st.st_size);
        }
    }
    watch.bootstrap_log = is_bootstrap_program(program);
    watch.windows_process_ids = cmd->through_windows_runner;

    SpawnSetup setup;
    setup.streams(child_out.get(), child_err.get());
    setup.chdir(cmd->working_dir);
    watch.started = std::chrono::steady_clock::now();
    auto pid = setup.run(cmd->argv, cmd->env, cmd->larp_root.has_value());
    if (!pid) return std::unexpected(pid.error());
    watch.pid = *pid;
    watch.bootstrap_pid = static_cast<std::uint32_t>(*pid);
    watch.on_exit = std::move(on_exit);
    child_out.reset();
    child_err.reset();

    try {
        std::thread([watch = std::move(watch)]() mutable {
            name_thread("game-exit");
            watch_bootstrap_exit(std::move(watch));
        }).detach();
    } catch (const std::system_error& e) {
        platform::log_warn(kProcessLauncherLog, fmt::format("could not observe game exit: {}", e.what()));
    }
    return static_cast<std::uint32_t>(*pid);
}

}  // namespace qv::game
