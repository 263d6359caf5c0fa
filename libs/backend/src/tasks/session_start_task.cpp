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

asio::awaitable<void> session_upload_pass(platform::Runtime& runtime,
                                          std::shared_ptr<diagnostics::CrashUploader> uploader, std::string today) {
  if (!uploader) co_return;
  // The pass reads and writes files and waits for the web service, so it goes to the blocking pool
  // like every blocking piece of the background work (the task's own account keeps only the
  // settings read there and runs the pass in the task; blocking work never runs on a worker of
  // the runtime). The pass logs its own failures.
  auto work = run_blocking(
      runtime, [uploader = std::move(uploader), today = std::move(today)] { return run_crash_upload_pass(*uploader, today); },
      "the crash report upload");
  (void)co_await std::move(work);
}

}  // namespace

std::expected<diagnostics::CrashUploadCounts, std::string> run_crash_upload_pass(const diagnostics::CrashUploader& uploader,
                                                                                  const std::string& today) {
  auto result = diagnostics::upload_pending_crash_reports(uploader, today);
  if (!result) {
    platform::log_debug(kSessionStartLog, fmt::format("crash reports not sent (retrying later): {}", result.error()));
  } else if (result->sent + result->rejected > 0) {
    platform::log_info(kSessionStartLog, "crash reports uploaded", {{"sent", result->sent}, {"rejected", result->rejected}});
  }
  return result;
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

  auto first = session_upload_pass(runtime, uploader, clock.utc_day());
  co_await std::move(first);
  for (;;) {
    auto waited = wake_or_timeout(signal, *clock.sleeper, next_flush - clock.monotonic());
    const bool woken = co_await std::move(waited);
    if (!woken) {
      next_flush = clock.monotonic() + kTelemetryFlushPeriod;
      if (telemetry) {
        auto flush = run_blocking(runtime, [telemetry] { return telemetry->flush(); }, "the telemetry upload");
        auto flushed = co_await std::move(flush);
        std::optional<std::string> failure;
        if (!flushed) {
          failure = app_error_text(flushed.error());
        } else if (!*flushed) {
          failure = fmt::format("{}", flushed->error());
        }
        if (failure) {
          platform::log_debug(kSessionStartLog, fmt::format("telemetry not sent (retrying later): {}", *failure));
        }
      }
    }
    auto again = session_upload_pass(runtime, uploader, clock.utc_day());
    co_await std::move(again);
  }
}

}  // namespace qv::backend
