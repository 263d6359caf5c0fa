#include "qv/game/run_report.hpp"

#include <sys/wait.h>

#include <csignal>

namespace qv::game {

std::uint32_t exit_code_from_wait_status(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return 0;
    const int sig = WTERMSIG(status);
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: return kStatusAccessViolation;
        case SIGILL: return 0xC000001D;   // illegal instruction
        case SIGFPE: return 0xC0000094;   // integer division by zero
        case SIGABRT: return 0xC0000409;  // fail-fast
        case SIGINT:
        case SIGHUP: return kStatusControlCExit;
        default: return 128u + static_cast<std::uint32_t>(sig);
    }
}

}  // namespace qv::game
