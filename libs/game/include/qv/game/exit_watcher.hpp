#pragma once
// The "game-exit" thread of an observed start: it waits for the started program to end, reads
// this run's part of the diagnostics logs, finds a crash of the runtime in the bootstrap's log,
// and reports everything once.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qv/game/run_report.hpp"
#include "qv/game/unique_fd.hpp"

namespace qv::game {

struct DiagnosticsLog {
    std::string name;       // "bootstrap", "adapter", "runtime"
    std::string file_name;  // "qv6-bootstrap.log", ...
    std::uint64_t start_offset = 0;
};

// The three logs in their order, with start offsets 0.
std::array<DiagnosticsLog, 3> diagnostics_logs();

struct BootstrapWatch {
    pid_t pid = -1;  // the started program, a child of this process
    UniqueFd stdout_copy;
    UniqueFd stderr_copy;
    std::optional<std::filesystem::path> game_dir;  // canonical
    std::array<DiagnosticsLog, 3> logs = diagnostics_logs();
    std::chrono::steady_clock::time_point started;
    std::uint32_t bootstrap_pid = 0;
    bool bootstrap_log = false;
    // The program ran through Wine: the bootstrap writes its Windows process id, which differs
    // from ours; the id in the first bootstrap line of this run's log stands for it.
    bool windows_process_ids = false;
    ExitCallback on_exit;
};

// The body of the watcher thread.
void watch_bootstrap_exit(BootstrapWatch watch);

// A crash status of a tracked runtime process found in the bootstrap's log text, or none.
std::optional<std::uint32_t> scan_bootstrap_log(std::string_view text, std::uint32_t bootstrap_pid);
// The process id of the first "[bootstrap N] " line of the text.
std::optional<std::uint32_t> first_bootstrap_pid(std::string_view text);

}  // namespace qv::game
