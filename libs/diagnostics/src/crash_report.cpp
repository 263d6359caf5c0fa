#include "qv/diagnostics/crash_report.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "qv/diagnostics/report_folders.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"

namespace qv::diagnostics {
std::string_view crash_kind_name(CrashKind kind) { return kind == CrashKind::js ? "js" : "panic"; }
}  // namespace qv::diagnostics

template <>
struct qv::json::Vocabulary<qv::diagnostics::CrashKind> {
  static constexpr std::array<std::string_view, 2> names{"panic", "js"};
};
template <>
struct qv::json::Vocabulary<qv::diagnostics::CrashUploadState> {
  static constexpr std::array<std::string_view, 3> names{"pending", "sent", "rejected"};
};
namespace qv::diagnostics {
namespace {
// "kind" is a plain name: any value that is no string is refused.
template <class E>
json::Status read_plain_name(json::Reader& r, E& out) {
  if (r.peek() != json::Token::string) {
    auto refused = r.read_string("a string");
    if (!refused) return std::unexpected(refused.error());
  }
  return json::read(r, out);
}
json::Status read_crash_kind(json::Reader& r, CrashKind& out) { return read_plain_name(r, out); }
}  // namespace
// One of the three names, or an object whose one member is such a name with the value null: the
// shared reader of upload states takes that form too, while the report file's own rule names the
// three texts alone. The shared reader's rule is followed; no report this program writes differs.
json::Status read_crash_upload_state(json::Reader& r, CrashUploadState& out) { return json::read(r, out); }
}  // namespace qv::diagnostics

template <>
struct qv::json::Record<qv::diagnostics::CrashReport> {
  using R = qv::diagnostics::CrashReport;
  static constexpr std::string_view name = "CrashReport";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("schema", &R::schema),
      json::field("kind", &R::kind, json::or_default, qv::diagnostics::read_crash_kind),
      json::field("at", &R::at),
      json::field("appVersion", &R::app_version),
      json::field("channel", &R::channel),
      json::field("os", &R::os),
      json::field("arch", &R::arch),
      json::field("thread", &R::thread),
      json::field("message", &R::message),
      json::field("location", &R::location),
      json::field("backtrace", &R::backtrace),
      json::field("consent", &R::consent),
      json::field("upload", &R::upload, json::or_default, qv::diagnostics::read_crash_upload_state),
  };
};

namespace qv::diagnostics {

namespace {

// On from the process start until the user's stored choice is applied, so that a crash early in
// the start still counts as consented; a stored "off" replaces it as soon as the settings are read.
std::atomic<bool> g_crash_reports_enabled{true};

void member(std::string& out, std::string_view key, bool last, auto&& write_value) {
  out += "  ";
  json::write_string(key, out);
  out += ": ";
  write_value(out);
  out += last ? "\n" : ",\n";
}

std::string upload_state_name(CrashUploadState s) {
  return std::string(json::Vocabulary<CrashUploadState>::names[static_cast<std::size_t>(s)]);
}

}  // namespace

// This build runs on Linux, so its app and game crash reports say so rather than "windows".
std::string_view report_os() { return "linux"; }
std::string_view report_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string crash_report_to_json(const CrashReport& r) {
  std::string out = "{\n";
  auto text = [](const std::string& s) { return [&s](std::string& o) { json::write_string(s, o); }; };
  member(out, "schema", false, [&](std::string& o) { json::write_unsigned(r.schema, o); });
  member(out, "kind", false, [&](std::string& o) { json::write_string(crash_kind_name(r.kind), o); });
  member(out, "at", false, text(r.at));
  member(out, "appVersion", false, text(r.app_version));
  member(out, "channel", false, text(r.channel));
  member(out, "os", false, text(r.os));
  member(out, "arch", false, text(r.arch));
  member(out, "thread", false, text(r.thread));
  member(out, "message", false, text(r.message));
  member(out, "location", false, text(r.location));
  member(out, "backtrace", false, text(r.backtrace));
  member(out, "consent", false, [&](std::string& o) { o += r.consent ? "true" : "false"; });
  member(out, "upload", true, [&](std::string& o) { json::write_string(upload_state_name(r.upload), o); });
  out += "}";
  return out;
}

std::expected<CrashReport, json::Error> parse_crash_report(std::string_view bytes) {
  return json::from_text<CrashReport>(bytes);
}

std::string crash_file_stamp(platform::TimePoint t) {
  // "2026-01-15T10:30:00.123Z" -> "20260115T103000123Z"
  const std::string text = platform::format_rfc3339(t, 3);
  std::string out;
  for (char c : text) {
    if (c != '-' && c != ':' && c != '.') out.push_back(c);
  }
  return out;
}

bool is_crash_report_file_name(std::string_view name) {
  if (!name.starts_with("crash-")) return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

std::expected<std::filesystem::path, FileFailure> write_crash_report(const std::filesystem::path& folder,
                                                                     const CrashReport& report) {
  return write_crash_report_at(folder, report, platform::now());
}

std::expected<std::filesystem::path, FileFailure> write_crash_report_at(const std::filesystem::path& folder,
                                                                        const CrashReport& report,
                                                                        platform::TimePoint now) {
  if (auto unsafe = unsafe_report_folder(folder)) {
    return std::unexpected(FileFailure{std::make_error_code(std::errc::permission_denied), std::move(*unsafe)});
  }
  std::error_code ec = platform::create_private_folders(folder);
  if (ec) {
    return std::unexpected(file_failure(ec));
  }
  const std::string stamp = crash_file_stamp(now);
  const std::string bytes = crash_report_to_json(report);
  std::filesystem::path path;
  for (unsigned n = 0;; ++n) {
    path = folder / (n == 0 ? fmt::format("crash-{}.json", stamp) : fmt::format("crash-{}-{}.json", stamp, n));
    auto made = create_new_file(path, bytes);
    if (made) break;
    if (made.error().code != std::errc::file_exists) return std::unexpected(made.error());
  }
  prune_crash_reports(folder);
  if (report.consent) crash_upload_signal().raise();
  return path;
}

CrashReportFileWalk::CrashReportFileWalk(const std::filesystem::path& folder) {
  // A folder that cannot be listed gives no reports and no message; a folder another user could
  // change is refused as well, and that refusal is said: unsaid, crash reporting would stop for
  // good looking like a folder with nothing in it.
  if (auto unsafe = unsafe_report_folder(folder)) {
    platform::log_warn("qv_app::crash", "not reading the crash reports", {{"error", *unsafe}});
    return;
  }
  std::error_code ec;
  at = std::filesystem::directory_iterator(folder, ec);
  if (ec) at = std::filesystem::directory_iterator();
}

std::optional<CrashReportFile> next_crash_report_file(CrashReportFileWalk& walk) {
  const std::filesystem::directory_iterator end;
  while (walk.at != end) {
    const std::filesystem::path path = walk.at->path();
    std::error_code ec;
    walk.at.increment(ec);
    if (ec) walk.at = end;
    if (!is_crash_report_file_name(path.filename().native())) continue;
    auto bytes = read_file_prefix(path, std::size_t{64} << 20);
    if (!bytes) continue;
    auto report = parse_crash_report(*bytes);
    if (!report) continue;
    return CrashReportFile{path, std::move(*report)};
  }
  return std::nullopt;
}

std::vector<CrashReportFile> list_crash_reports(const std::filesystem::path& folder) {
  std::vector<CrashReportFile> out;
  CrashReportFileWalk walk(folder);
  while (auto file = next_crash_report_file(walk)) out.push_back(std::move(*file));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return out;
}

std::vector<CrashReportFile> list_pending_crash_reports(const std::filesystem::path& folder) {
  auto all = list_crash_reports(folder);
  std::vector<CrashReportFile> out;
  for (auto& f : all) {
    if (f.second.consent && f.second.upload == CrashUploadState::pending) out.push_back(std::move(f));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void prune_crash_reports(const std::filesystem::path& folder, std::size_t keep) {
  auto all = list_crash_reports(folder);
  for (std::size_t i = keep; i < all.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(all[i].first, ignored);
  }
}

void set_crash_report_upload_state(const std::filesystem::path& path, CrashUploadState state) {
  auto bytes = read_file_prefix(path, std::size_t{64} << 20);
  if (!bytes) return;
  auto report = parse_crash_report(*bytes);
  if (!report) return;
  report->upload = state;
  auto written = overwrite_file(path, crash_report_to_json(*report));
  if (!written) {
    platform::log_warn("qv_app::crash", fmt::format("could not update the crash report: {}", written.error().message));
  }
}

bool crash_reports_enabled() { return g_crash_reports_enabled.load(std::memory_order_relaxed); }
void set_crash_reports_enabled(bool on) { g_crash_reports_enabled.store(on, std::memory_order_relaxed); }

WakeSignal& crash_report_signal() {
  static WakeSignal* signal = new WakeSignal();  // never destroyed: raised from any thread until exit
  return *signal;
}

}  // namespace qv::diagnostics
