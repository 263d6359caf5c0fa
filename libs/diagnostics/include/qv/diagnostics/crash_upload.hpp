#pragma once
// Sending pending app crash reports: one at a time, oldest first, at most 10 accepted a UTC day,
// a 429 stopping the uploads until the next UTC day; "uploads.json" beside the reports records
// both. Nothing is sent while crash_reports_enabled is off.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/report_sender.hpp"

namespace qv::diagnostics {

struct Quota {
  std::string day;  // "%Y-%m-%d", UTC
  std::uint32_t sent = 0;
  bool limited = false;
  friend bool operator==(const Quota&, const Quota&) = default;
};

// Today's quota from "uploads.json" in the folder; a fresh one for a missing, unreadable or other
// day's file.
Quota load_crash_upload_quota(const std::filesystem::path& folder, std::string_view today);
// Writes "uploads.json" in place (created or truncated, no temporary file); a failure is logged as
// "could not save the crash upload state: {}".
void save_crash_upload_quota(const Quota& quota, const std::filesystem::path& folder);

// The record sent for one report.
struct CrashUpload {
  std::string install_id;
  std::string app_version;
  std::optional<std::string> channel;
  std::string os;
  std::optional<std::string> arch;
  std::string kind;
  std::string message;
  std::optional<std::string> backtrace;
  std::string occurred_at;
};

CrashUpload crash_report_to_upload(const CrashReport& report, std::string_view install_id);
// Compact JSON, cut (backtrace first, then the message) to at most 65,536 bytes where it can be.
std::string crash_upload_body(CrashUpload upload);

// What sends one report's body: the answer's status (any status), or the HTTP client's failure
// text when no answer came.
class CrashReportSender {
 public:
  virtual ~CrashReportSender() = default;
  virtual asio::awaitable<std::expected<int, std::string>> post(std::string body) = 0;
  // The same send under the name the crash report upload gives it.
  asio::awaitable<std::expected<int, std::string>> post_crash_report(std::string body) { return post(std::move(body)); }
};

// POST to the API's "/v1/crash-reports" through the shared HTTP client, the whole request limited
// to 20 seconds; no sign-in token.
class HttpCrashReportSender final : public CrashReportSender {
 public:
  HttpCrashReportSender(net::ApiHttpClient http, std::string endpoint)
      : http_(std::move(http)), endpoint_(std::move(endpoint)) {}
  asio::awaitable<std::expected<int, std::string>> post(std::string body) override;

 private:
  net::ApiHttpClient http_;
  std::string endpoint_;
};

struct CrashUploader {
  std::filesystem::path folder;  // "crash-reports" of the data folder
  std::string install_id;
  std::shared_ptr<CrashReportSender> sender;
};

struct CrashUploadCounts {
  std::uint32_t sent = 0;
  std::uint32_t rejected = 0;
};

// One pass ("today" is the UTC day "%Y-%m-%d"), the pending reports oldest first; the counts, or
// the error that ended it: "crash report not accepted (HTTP {})" or the HTTP client's failure text.
// Oldest first is the crash report store's own order for pending reports and their upload; the
// session-start task's rule of taking the newest first gives way to it.
// The uploader is the caller's until the pass ends.
asio::awaitable<std::expected<CrashUploadCounts, std::string>> upload_pending_crash_reports(const CrashUploader& uploader,
                                                                                            std::string today);

// Today's UTC date, "%Y-%m-%d".
std::string utc_today_ymd();

}  // namespace qv::diagnostics
