#pragma once
// App crash reports: the record, its file form, and the store in the folder "crash-reports" of
// the data folder (new reports under time-stamped names, the 20 newest kept, listing, the upload
// state rewritten). Also the two pieces of process-wide state the capture and the upload share:
// the switch crash_reports_enabled and the wake-up signal crash_report_signal.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/diagnostics/replace_file.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/time.hpp"

namespace qv::diagnostics {

enum class CrashKind : std::uint8_t { panic, js };
enum class CrashUploadState : std::uint8_t { pending, sent, rejected };

std::string_view crash_kind_name(CrashKind kind);

// The "upload" of a stored report: "pending", "sent" or "rejected", as the string or as an object
// with that one member and the value null ({"sent": null}).
json::Status read_crash_upload_state(json::Reader& r, CrashUploadState& out);

struct CrashReport {
  std::uint32_t schema = 1;
  CrashKind kind = CrashKind::panic;
  std::string at;  // UTC, RFC 3339 with milliseconds and "Z"
  std::string app_version;
  std::string channel;
  std::string os;
  std::string arch;
  std::string thread;
  std::string message;
  std::string location;
  std::string backtrace;
  bool consent = false;
  CrashUploadState upload = CrashUploadState::pending;
  friend bool operator==(const CrashReport&, const CrashReport&) = default;
};

// The "os" and "arch" this build stamps into its reports.
std::string_view report_os();
std::string_view report_arch();

// The indented file form: thirteen members in declaration order, no line feed after the "}".
std::string crash_report_to_json(const CrashReport& report);
// Lenient reading: any member order, other keys ignored, "kind" and "upload" may be missing;
// "duplicate field `{}`" and "missing field `{}`" otherwise.
std::expected<CrashReport, json::Error> parse_crash_report(std::string_view bytes);

// The stamp of a report file name: "%Y%m%dT%H%M%S%3fZ" in UTC.
std::string crash_file_stamp(platform::TimePoint t);
// Whether a file name is one the store lists: "crash-" prefix, extension exactly "json".
bool is_crash_report_file_name(std::string_view name);

// Writes a new report ("crash-{stamp}.json", then "crash-{stamp}-{n}.json" when taken), keeps the
// 20 newest listed reports and, with consent, raises crash_report_signal. The full path, or the
// I/O error of creating the folder or the file.
std::expected<std::filesystem::path, FileFailure> write_crash_report(const std::filesystem::path& folder,
                                                                     const CrashReport& report);
// The same at a given time (tests; the signal-safe writer shares the naming).
std::expected<std::filesystem::path, FileFailure> write_crash_report_at(const std::filesystem::path& folder,
                                                                        const CrashReport& report,
                                                                        platform::TimePoint now);

using CrashReportFile = std::pair<std::filesystem::path, CrashReport>;

// A walk over the entries of the crash-reports folder; a folder that cannot be opened, or an entry
// that cannot be read, ends it.
struct CrashReportFileWalk {
  explicit CrashReportFileWalk(const std::filesystem::path& folder);
  std::filesystem::directory_iterator at;
};

// The next stored report with its path, in directory order, passing over names that are not
// "crash-…" with the extension "json" (exact case) and files that cannot be read or do not parse;
// none at the end.
std::optional<CrashReportFile> next_crash_report_file(CrashReportFileWalk& walk);

// Every readable report, newest name first; empty for a missing or unreadable folder.
std::vector<CrashReportFile> list_crash_reports(const std::filesystem::path& folder);
// Reports with consent still pending, oldest first.
std::vector<CrashReportFile> list_pending_crash_reports(const std::filesystem::path& folder);
// Keeps the `keep` newest listed reports and deletes the others; unlisted files stay.
void prune_crash_reports(const std::filesystem::path& folder, std::size_t keep = 20);

// Rewrites one report with a new upload state (the file truncated and written whole). Silent when
// the file cannot be read or parsed; a failed write is logged as "could not update the crash
// report: {}".
void set_crash_report_upload_state(const std::filesystem::path& path, CrashUploadState state);

// The process-wide consent switch (on until the backend applies the stored settings) and the
// upload's wake-up signal, which the session-start task waits on.
bool crash_reports_enabled();
void set_crash_reports_enabled(bool on);
WakeSignal& crash_report_signal();
// The same signal under the name the crash upload's senders give it.
inline WakeSignal& crash_upload_signal() { return crash_report_signal(); }

}  // namespace qv::diagnostics
