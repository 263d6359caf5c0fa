#pragma once
// What the end of an observed game start reports, and the exit codes it uses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {

struct RunOutput {
    std::string name;  // "stdout", "stderr", "bootstrap", "adapter", "runtime"
    std::string text;
    bool operator==(const RunOutput&) const = default;
};

struct RunReport {
    std::vector<RunOutput> outputs;
    std::chrono::nanoseconds elapsed{0};
    std::uint32_t exit_code = 0;
};

// Receives the report of one observed start, on the "game-exit" thread; called at most once.
using ExitCallback = std::move_only_function<void(RunReport)>;

inline constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kStatusControlCExit = 0xC000013A;

// A crash status: at least 0xC0000000 and not the status of a Ctrl+C or closed-console end.
constexpr bool is_crash_status(std::uint32_t code) { return code >= 0xC0000000u && code != kStatusControlCExit; }

// The exit code of a child from its wait status: the exit status of a normal end; for an end by a
// signal the Windows status the game's tools read (a memory fault is an access violation, an
// interrupt or hang-up the Ctrl+C status), else 128 + the signal number.
std::uint32_t exit_code_from_wait_status(int status);

}  // namespace qv::game
