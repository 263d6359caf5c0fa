#pragma once
// Long operations of the real backend run as jobs: the operation answers with the job's id at
// once, the job's work runs on the runtime's blocking pool and reports "job://progress", and the
// job ends with exactly one "job://finished". Every job counts as running work while it runs, and
// its outcome is recorded as a telemetry event named after its kind.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/backend/jobs/job_kind.hpp"
#include "qv/backend/jobs/job_progress_sink.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/install/install_progress.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/diagnostics/telemetry.hpp"

namespace qv::platform {
class Runtime;
}

namespace qv::backend {

using JobResult = std::expected<void, AppError>;
using JobContextHandle = std::shared_ptr<JobContext>;
// A job's body: runs on the runtime, hands its blocking work to `run_blocking`.
using JobBody = std::function<asio::awaitable<JobResult>(RealBackendHandle, JobContextHandle)>;
// A job's blocking work.
using JobWork = std::function<JobResult(const RealBackendHandle&, const JobContextHandle&)>;

// "job_" and a random version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_job_id();

// Raises the running-work counter, makes the id and the context and starts the job on the
// backend's runtime without waiting for it; the id. The finished job lowers the counter, records
// its telemetry, schedules the automatic deploy after a successful "install" or "update", and
// emits "job://finished". A body that throws ends its job with INTERNAL, and the failure is
// reported (caught_failure.hpp) with `where`, the place that started the job. Without a runtime
// the job ends at once with INTERNAL.
std::string spawn_job(const RealBackendHandle& backend, JobKind kind, JobBody body,
                      std::source_location where = std::source_location::current());
// The task of every job, real and demo: the wrapped job (the backend's own wrapper around the
// body) to its end, then `finish_job_task` with its result.
asio::awaitable<void> run_job_task(std::string job_id, std::shared_ptr<UiEventSink> sink, JobKind kind,
                                   asio::awaitable<JobResult> wrapped);
// The end of every job's task, real and demo, once its wrapped job has a result: a failure is
// logged as "job failed" (target qv_app::events, fields job, kind and error), then
// "job://finished" goes out with "error" only for a failure.
void finish_job_task(const std::shared_ptr<UiEventSink>& sink, const std::string& job_id, JobKind kind,
                     const JobResult& result);
// The same for a job that is only blocking work.
std::string spawn_blocking_job(const RealBackendHandle& backend, JobKind kind, JobWork work,
                               std::source_location where = std::source_location::current());

// Runs the job's `work` on the runtime's blocking pool (`run_blocking` of run_blocking.hpp); a
// work that throws gives INTERNAL with the failure's description.
asio::awaitable<JobResult> run_blocking(RealBackendHandle backend, JobContextHandle ctx, JobWork work,
                                        std::source_location where = std::source_location::current());

// The telemetry event of a finished job, named after its kind: outcome ok, cancelled (an error
// whose details hold "cancelled": true) or error with the property "code". Nothing in recovery
// mode or with telemetry off.
void track_job_outcome(const RealBackend& backend, JobKind kind, const JobResult& result,
                       std::chrono::nanoseconds duration);
void track_event(const RealBackend& backend, std::string_view name, const AppError* error,
                 std::optional<std::chrono::nanoseconds> duration, std::vector<diagnostics::TelemetryProp> props);

// An error whose details are an object holding "cancelled" with the boolean true.
bool is_cancelled_error(const AppError& error);

// The job's JobProgressSink in the form the deploy service takes its progress callback.
core_types::ProgressFn job_progress_fn(const JobContextHandle& ctx);

// A cancellation flag for the core that nothing raises: jobs run to their end.
core_types::CancelToken never_cancelled();

}  // namespace qv::backend
