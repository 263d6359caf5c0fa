#include "qv/backend/tasks/session_start_task.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kSessionStartLog = "qv_app::backend::real";

// The pass runs in the task itself: its file work is short and its requests are awaited, not
// waited for on a worker.
asio::awaitable<void> session_upload_pass(std::shared_ptr<diagnostics::CrashUploader> uploader, std::string today) {
  if (!uploader) co_return;
  auto pass = run_crash_upload_pass(*uploader, std::move(today));
  (void)co_await std::move(pass);
}

}  // namespace

asio::awaitable<std::expected<diagnostics::CrashUploadCounts, std::string>> run_crash_upload_pass(
    const diagnostics::CrashUploader& uploader, std::string today) {
  auto pass = diagnostics::upload_pending_crash_reports(uploader, std::move(today));
  auto result = co_await std::move(pass);
  if (!result) {
    platform::log_debug(kSessionStartLog, fmt::format("crash reports not sent (retrying later): {}", result.error()));
  } else if (result->sent + result->rejected > 0) {
    platform::log_info(kSessionStartLog, "crash reports uploaded", {{"sent", result->sent}, {"rejected", result->rejected}});
  }
  co_return result;
}

std::expected<Settings, AppError> load_settings_blocking(const RealBackend& backend) { return backend.load_settings(); }

asio::awaitable<void> run_session_start_task(RealBackendHandle backend, TaskClock clock,
                                             diagnostics::WakeSignal* crash_signal) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) co_return;
  clock = clock.completed();
  diagnostics::WakeSignal& signal = crash_signal != nullptr ? *crash_signal : diagnostics::crash_report_signal();
  platform::Runtime& runtime = *backend->runtime();
  const WiredServices& services = backend->services()->get();
  const std::shared_ptr<diagnostics::Telemetry> telemetry = services.telemetry;
  const std::shared_ptr<diagnostics::CrashUploader> uploader = services.crash_uploader;

  // The user's current choice first; until it is known nothing may be sent.
  auto read = run_blocking(runtime, [backend] { return load_settings_blocking(*backend); }, "reading the settings");
  auto settings = co_await std::move(read);
  if (settings) {
    backend->apply_reporting_consent(*settings);
  } else {
    diagnostics::set_crash_reports_enabled(false);
  }
  if (telemetry) telemetry->record("session_start", std::nullopt, std::nullopt, {});
  auto next_flush = clock.monotonic() + kFirstTelemetryFlush;

  auto first = session_upload_pass(uploader, clock.utc_day());
  co_await std::move(first);
  for (;;) {
    auto waited = wake_or_timeout(signal, *clock.sleeper, next_flush - clock.monotonic());
    const bool woken = co_await std::move(waited);
    if (!woken) {
      next_flush = clock.monotonic() + kTelemetryFlushPeriod;
      if (telemetry) {
        auto flush = telemetry->flush();
        auto flushed = co_await std::move(flush);
        if (!flushed) {
          platform::log_debug(kSessionStartLog, fmt::format("telemetry not sent (retrying later): {}", flushed.error()));
        }
      }
    }
    auto again = session_upload_pass(uploader, clock.utc_day());
    co_await std::move(again);
  }
}

}  // namespace qv::backend
