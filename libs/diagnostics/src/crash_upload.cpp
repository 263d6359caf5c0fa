#include "qv/diagnostics/crash_upload.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/diagnostics/redaction.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Record<qv::diagnostics::Quota> {
  using R = qv::diagnostics::Quota;
  static constexpr std::string_view name = "Quota";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("day", &R::day),
      json::field("sent", &R::sent),
      json::field("limited", &R::limited),
  };
};

namespace qv::diagnostics {

namespace {

constexpr std::size_t kBodyLimit = 65536;
constexpr std::size_t kBodyTarget = 65472;

std::string trimmed(std::string_view text) { return std::string(platform::trim(text)); }

}  // namespace

std::string utc_today_ymd() { return platform::format_rfc3339(platform::now(), 0).substr(0, 10); }

Quota load_crash_upload_quota(const std::filesystem::path& folder, std::string_view today) {
  if (auto bytes = read_file_prefix(folder / "uploads.json", 1 << 20)) {
    if (auto quota = json::from_text<Quota>(*bytes); quota && quota->day == today) return *quota;
  }
  return Quota{std::string(today), 0, false};
}

void save_crash_upload_quota(const Quota& quota, const std::filesystem::path& folder) {
  std::string out = "{\n  \"day\": ";
  json::write_string(quota.day, out);
  out += ",\n  \"sent\": ";
  json::write_unsigned(quota.sent, out);
  out += ",\n  \"limited\": ";
  out += quota.limited ? "true" : "false";
  out += "\n}";
  if (auto written = overwrite_file(folder / "uploads.json", out); !written) {
    platform::log_warn("qv_app::crash_upload",
                       fmt::format("could not save the crash upload state: {}", written.error().message));
  }
}

CrashUpload crash_report_to_upload(const CrashReport& report, std::string_view install_id) {
  CrashUpload up;
  up.install_id = std::string(install_id);
  up.app_version = clip_utf16_units(trimmed(report.app_version), 32);
  if (auto channel = trimmed(report.channel); channel == "stable" || channel == "beta" || channel == "nightly") {
    up.channel = channel;
  }
  up.os = clip_utf16_units(trimmed(report.os), 64);
  if (up.os.empty()) up.os = "unknown";
  if (auto arch = clip_utf16_units(trimmed(report.arch), 16); !arch.empty()) up.arch = arch;
  up.kind = std::string(crash_kind_name(report.kind));
  const std::string msg = trimmed(report.message);
  const std::string loc = trimmed(report.location);
  std::string message;
  if (!msg.empty()) {
    message = (loc.empty() || report.kind == CrashKind::js) ? msg : fmt::format("{} (at {})", msg, loc);
  } else {
    message = loc.empty() ? std::string("(no message)") : fmt::format("(no message) (at {})", loc);
  }
  // The texts were cleaned when the report was made.
  up.message = clip_utf16_units(message, 4000);
  std::string trace;
  if (report.kind == CrashKind::js && !loc.empty()) trace += fmt::format("at {}\n", loc);
  if (auto thread = trimmed(report.thread); !thread.empty()) trace += fmt::format("thread: {}\n", thread);
  if (auto bt = trimmed(report.backtrace); !bt.empty()) trace += "\n" + bt;
  trace = trimmed(trace);
  if (!trace.empty()) up.backtrace = clip_utf16_units(trace, 48000);
  up.occurred_at = report.at;
  return up;
}

namespace {

std::string compact(const CrashUpload& up) {
  std::string out = "{";
  auto text = [&](std::string_view key, const std::string& value) {
    if (out.size() > 1) out += ',';
    json::write_string(key, out);
    out += ':';
    json::write_string(value, out);
  };
  text("installId", up.install_id);
  text("appVersion", up.app_version);
  if (up.channel) text("channel", *up.channel);
  text("os", up.os);
  if (up.arch) text("arch", *up.arch);
  text("kind", up.kind);
  text("message", up.message);
  if (up.backtrace) text("backtrace", *up.backtrace);
  text("occurredAt", up.occurred_at);
  out += '}';
  return out;
}

}  // namespace

std::string crash_upload_body(CrashUpload up) {
  for (;;) {
    std::string body = compact(up);
    if (body.size() <= kBodyLimit) return body;
    const std::size_t excess = body.size() - kBodyTarget;
    if (up.backtrace) {
      const std::size_t units = platform::utf16_length(*up.backtrace);
      up.backtrace = excess >= units ? std::string() : clip_utf16_units(*up.backtrace, units - excess);
      if (up.backtrace->empty()) up.backtrace.reset();
      continue;
    }
    const std::size_t units = platform::utf16_length(up.message);
    if (units < 2) return body;
    up.message = clip_utf16_units(up.message, std::max<std::size_t>(units > excess ? units - excess : 0, 1));
  }
}

asio::awaitable<std::expected<int, std::string>> HttpCrashReportSender::post(std::string body) {
  auto sending = post_json_body(http_, endpoint_, std::move(body), std::chrono::seconds(20));
  co_return co_await std::move(sending);
}

asio::awaitable<std::expected<CrashUploadCounts, std::string>> upload_pending_crash_reports(const CrashUploader& uploader,
                                                                                            std::string today) {
  CrashUploadCounts counts;
  if (!crash_reports_enabled()) co_return counts;
  auto pending = list_pending_crash_reports(uploader.folder);
  if (pending.empty()) co_return counts;
  Quota quota = load_crash_upload_quota(uploader.folder, today);
  for (const auto& [path, report] : pending) {
    if (quota.limited || quota.sent >= 10 || !crash_reports_enabled()) break;
    std::string body = crash_upload_body(crash_report_to_upload(report, uploader.install_id));
    auto sending = uploader.sender->post_crash_report(std::move(body));
    auto status = co_await std::move(sending);
    if (!status) co_return std::unexpected(status.error());
    if (*status >= 200 && *status <= 299) {
      set_crash_report_upload_state(path, CrashUploadState::sent);
      ++quota.sent;
      save_crash_upload_quota(quota, uploader.folder);
      ++counts.sent;
    } else if (*status == 400 || *status == 413 || *status == 422) {
      platform::log_warn("qv_app::crash_upload", "the API refused a crash report; not sent again",
                         {{"status", *status}});
      set_crash_report_upload_state(path, CrashUploadState::rejected);
      ++counts.rejected;
    } else if (*status == 429) {
      quota.limited = true;
      save_crash_upload_quota(quota, uploader.folder);
    } else {
      co_return std::unexpected(fmt::format("crash report not accepted (HTTP {})", *status));
    }
  }
  co_return counts;
}

}  // namespace qv::diagnostics
