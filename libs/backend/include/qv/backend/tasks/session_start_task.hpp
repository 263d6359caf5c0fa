#pragma once
// The session-start task: applies the user's reporting consent from the stored settings (crash
// reports stay off when they cannot be read), records "session_start", uploads the pending app
// crash reports at once and after every new report with consent, and sends the queued telemetry
// 60 seconds after the start and then every 300 seconds, each flush followed by another upload
// pass. Every sender obeys the switches at the moment it sends.
#include <chrono>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/backend/tasks/wake_or_timeout.hpp"
#include "qv/diagnostics/crash_upload.hpp"
#include "qv/diagnostics/wake_signal.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kFirstTelemetryFlush{60};
inline constexpr std::chrono::seconds kTelemetryFlushPeriod{300};

// One upload pass over the crash-reports folder, newest reports first under today's quota, with
// its log records ("crash reports uploaded" with `sent` and `rejected`, or "crash reports not
// sent (retrying later): {}"). The uploader is the caller's until the pass ends.
asio::awaitable<std::expected<diagnostics::CrashUploadCounts, std::string>> run_crash_upload_pass(
    const diagnostics::CrashUploader& uploader, std::string today);

// The settings as the task reads them on the blocking pool: RealBackend::load_settings, its
// failure unchanged.
std::expected<Settings, AppError> load_settings_blocking(const RealBackend& backend);

// Ends at once in recovery mode or without a runtime; otherwise runs until the program ends.
// `crash_signal` is the process-wide signal of new app crash reports (tests hand in their own).
asio::awaitable<void> run_session_start_task(RealBackendHandle backend, TaskClock clock = {},
                                             diagnostics::WakeSignal* crash_signal = nullptr);

}  // namespace qv::backend
