#pragma once
// The support log bundle: the crash events the system journal recorded for the game, its
// launchers and this program, and the ends of the newest log files, game session records, game
// crash reports and app crash reports, every text cleaned with redact_report_text. At most 64
// entries, 25 events, the last 24,000 bytes of each log and 1,900,000 bytes of file entries.
// It sends, writes and shows nothing; it blocks (files and a child process).
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/core_types/library/library_records.hpp"
#include "qv/diagnostics/diagnostics_error.hpp"

namespace qv::diagnostics {

struct SupportLogEntry {
  std::string name;
  std::string text;
  friend bool operator==(const SupportLogEntry&, const SupportLogEntry&) = default;
};

// What the bundle reads of one game install.
struct BundleInstall {
  std::filesystem::path root;  // the game folder
  bool launch_bound = false;
  std::vector<std::string> process_names;     // of the bound launch method
  std::optional<std::filesystem::path> program;  // the launcher program on this machine
};
BundleInstall bundle_install_from(const core_types::StoredInstall& install);

// Executable file names (ASCII lower case) whose crashes the bundle takes from the journal: the
// game's, this program's own and those of bound launch methods.
std::set<std::string> known_app_names(const std::vector<BundleInstall>& installs);

// Linux has no Windows event log: the bundle's entry of application events holds, under that
// name, the journal's crash records (systemd-coredump) of the last 7 days, at most 300 asked and 25
// kept, of programs in `known`, one compact JSON line each ("application", "eventId" 1000,
// "exceptionCode" the signal name, "faultOffset" null, "faultingModule" null, "timeUtc"),
// cleaned; none when journalctl is missing, fails, takes over `limit` or finds nothing. Nothing
// of that is logged: the bundle is simply without the entry.
std::optional<std::string> query_app_crash_events(const std::set<std::string>& known,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// The bundle; VALIDATION "There are no diagnostic logs to share yet." when nothing is found.
std::expected<std::vector<SupportLogEntry>, DiagnosticsError> collect_support_logs(
    const std::filesystem::path& data_folder, const std::filesystem::path& logs_folder,
    const std::vector<BundleInstall>& installs);

}  // namespace qv::diagnostics
