#include "qv/game/exit_watcher.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qv/game/game_folders.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

std::array<DiagnosticsLog, 3> diagnostics_logs() {
    return {DiagnosticsLog{"bootstrap", "qv6-bootstrap.log", 0}, DiagnosticsLog{"adapter", "qv6-adapter.log", 0},
            DiagnosticsLog{"runtime", "qv6-runtime.log", 0}};
}

namespace {

template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Calls `line_fn(prefix_pos_text_before, message)` for each line holding "[bootstrap {pid}] ".
template <typename F>
void for_each_line(std::string_view text, F&& line_fn) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line_fn(line)) return;
    }
}

}  // namespace

std::optional<std::uint32_t> first_bootstrap_pid(std::string_view text) {
    std::optional<std::uint32_t> found;
    for_each_line(text, [&](std::string_view line) {
        const auto at = line.find("[bootstrap ");
        if (at == std::string_view::npos) return true;
        const auto rest = line.substr(at + 11);
        const auto close = rest.find("] ");
        if (close == std::string_view::npos) return true;
        const auto before = platform::trim(line.substr(0, at));
        if (before.empty() || !parse_unsigned<std::uint64_t>(before)) return true;
        found = parse_unsigned<std::uint32_t>(rest.substr(0, close));
        return !found;
    });
    return found;
}

std::optional<std::uint32_t> scan_bootstrap_log(std::string_view text, std::uint32_t bootstrap_pid) {
    constexpr std::string_view kResumed = "Resumed original executable: PID ";
    constexpr std::string_view kExited = "Runtime tree process exited: PID ";
    const std::string prefix = fmt::format("[bootstrap {}] ", bootstrap_pid);
    std::set<std::uint32_t> tracked;
    std::optional<std::uint32_t> crash;
    for_each_line(text, [&](std::string_view line) {
        const auto at = line.find(prefix);
        if (at == std::string_view::npos) return true;
        const auto before = platform::trim(line.substr(0, at));
        if (before.empty() || !parse_unsigned<std::uint64_t>(before)) return true;
        const std::string_view message = line.substr(at + prefix.size());
        if (platform::count_scalars(message) < 33) return true;
        if (message.starts_with(kResumed)) {
            if (auto pid = parse_unsigned<std::uint32_t>(platform::trim(message.substr(kResumed.size())))) {
                tracked.insert(*pid);
            }
        } else if (message.starts_with(kExited)) {
            const auto rest = message.substr(kExited.size());
            const auto split = rest.find("; status ");
            if (split == std::string_view::npos) return true;
            const auto pid = parse_unsigned<std::uint32_t>(rest.substr(0, split));
            const auto status = parse_unsigned<std::uint32_t>(platform::trim(rest.substr(split + 9)));
            if (!pid || !status || tracked.erase(*pid) == 0) return true;
            if (is_crash_status(*status)) {
                crash = *status;
                return false;
            }
        }
        return true;
    });
    return crash;
}

namespace {

// The next output of the run with text, in report order from `slot` on: "stdout", "stderr", then
// the diagnostics logs (the bootstrap log's text already read is reused). None after the last.
std::optional<RunOutput> next_captured_output(BootstrapWatch& watch, std::size_t& slot,
                                              std::optional<std::string>& bootstrap_text) {
    while (slot < 2 + watch.logs.size()) {
        const std::size_t at = slot++;
        std::string name;
        std::optional<std::string> text;
        if (at < 2) {
            name = at == 0 ? "stdout" : "stderr";
            text = read_log_tail(std::move(at == 0 ? watch.stdout_copy : watch.stderr_copy), 0, kOutputTailLimit);
        } else {
            const auto& log = watch.logs[at - 2];
            name = log.name;
            if (at == 2 && watch.bootstrap_log) {
                text = std::move(bootstrap_text);
            } else if (watch.game_dir) {
                text = read_log_tail(open_diagnostics_log(*watch.game_dir, log.file_name), log.start_offset,
                                     kLogTailLimit);
            }
        }
        if (text && !text->empty()) return RunOutput{std::move(name), std::move(*text)};
    }
    return std::nullopt;
}

}  // namespace

void watch_bootstrap_exit(BootstrapWatch watch) {
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(watch.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool wait_failed = waited != watch.pid;
    std::uint32_t exit_code = wait_failed ? 0 : exit_code_from_wait_status(status);

    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now > watch.started ? now - watch.started : std::chrono::steady_clock::duration::zero();

    std::optional<std::string> bootstrap_text;
    if (watch.bootstrap_log && watch.game_dir) {
        bootstrap_text = read_log_tail(open_diagnostics_log(*watch.game_dir, watch.logs[0].file_name),
                                       watch.logs[0].start_offset, kLogTailLimit);
    }
    std::optional<std::uint32_t> crash;
    if ((wait_failed || !is_crash_status(exit_code)) && bootstrap_text) {
        std::uint32_t pid = watch.bootstrap_pid;
        if (watch.windows_process_ids) pid = first_bootstrap_pid(*bootstrap_text).value_or(pid);
        crash = scan_bootstrap_log(*bootstrap_text, pid);
        if (crash) exit_code = *crash;
    }
    if (wait_failed && !crash) return;

    RunReport report;
    std::size_t slot = 0;
    while (auto output = next_captured_output(watch, slot, bootstrap_text)) report.outputs.push_back(std::move(*output));
    report.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    report.exit_code = exit_code;
    if (watch.on_exit) watch.on_exit(std::move(report));
}

}  // namespace qv::game
