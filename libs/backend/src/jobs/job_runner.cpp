#include "qv/backend/jobs/job_runner.hpp"

#include <fmt/format.h>

#include <exception>
#include <tuple>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/caught_failure.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kJobEventsLog = "qv_app::events";
constexpr std::string_view kJobRunnerLog = "qv_app::backend::real";

// The wrapper around a body: run time, telemetry, the counter, the automatic deploy.
// A body that throws ends its job with INTERNAL, and the failure is reported with the place that
// started the job: a job that never ended would leave the page waiting for it and the running-work
// counter raised. Its work's blocking step answers a throw of its own (run_blocking).
asio::awaitable<JobResult> run_job(RealBackendHandle backend, JobKind kind, JobBody body, JobContextHandle ctx,
                                   std::source_location where) {
  const auto start = std::chrono::steady_clock::now();
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::awaitable<JobResult> run_body = body(backend, ctx);
  auto spawned = asio::co_spawn(executor, std::move(run_body), asio::experimental::as_tuple(asio::use_awaitable));
  auto [failure, outcome] = co_await std::move(spawned);
  JobResult result = std::move(outcome);
  if (failure) {
    const std::string text = platform::report_caught_failure(fmt::format("the {} job", job_kind_name(kind)), failure, where);
    result = std::unexpected(AppError{ErrorCode::Internal, fmt::format("the job's work ended without a result: {}", text), std::nullopt});
  }
  const auto now = std::chrono::steady_clock::now();
  const auto duration = now > start ? std::chrono::nanoseconds(now - start) : std::chrono::nanoseconds::zero();
  track_job_outcome(*backend, kind, result, duration);
  backend->running_jobs.fetch_sub(1);
  if (result && (kind == JobKind::install || kind == JobKind::update)) backend->schedule_auto_deploy();
  // A cancelled job is logged as cancelled here and then, like every job that ends with an error,
  // as "job failed" where its task ends (finish_job_task). The list of the program's log records
  // says "job failed" is for an error that is not a cancellation; the job runner's own rule for the
  // end of a job writes it for every failed result, cancelled or not, and that rule is kept: the
  // log's record of failed jobs stays whole, and the line before it tells a cancellation apart.
  if (!result && is_cancelled_error(result.error())) platform::log_info(kJobRunnerLog, "job cancelled");
  co_return result;
}

}  // namespace

asio::awaitable<void> run_job_task(std::string job_id, std::shared_ptr<UiEventSink> sink, JobKind kind,
                                   asio::awaitable<JobResult> wrapped) {
  JobResult result = co_await std::move(wrapped);
  finish_job_task(sink, job_id, kind, result);
}

void finish_job_task(const std::shared_ptr<UiEventSink>& sink, const std::string& job_id, JobKind kind,
                     const JobResult& result) {
  if (!result) {
    platform::log_warn(kJobEventsLog, "job failed",
                       {{"job", job_id},
                        {"kind", job_kind_variant(kind)},
                        {"error", app_error_text(result.error())}});
  }
  if (!sink) return;
  JobFinished finished{job_id, result.has_value(), std::nullopt};
  if (!result) finished.error = result.error();
  sink->emit_job_finished(finished);
}

std::string new_job_id() { return random_uuid("job"); }

bool is_cancelled_error(const AppError& error) {
  if (!error.details || !error.details->is_object()) return false;
  const json::JsonValue* cancelled = error.details->find("cancelled");
  const bool* flag = cancelled != nullptr ? cancelled->as_bool() : nullptr;
  return flag != nullptr && *flag;
}

std::string spawn_job(const RealBackendHandle& backend, JobKind kind, JobBody body, std::source_location where) {
  backend->running_jobs.fetch_add(1);
  std::string job_id = new_job_id();
  auto ctx = std::make_shared<JobContext>(job_id, backend->events(), kind);
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) {
    backend->running_jobs.fetch_sub(1);
    finish_job_task(backend->events(), job_id, kind,
               std::unexpected(AppError{ErrorCode::Internal, "The app's job runner is not running.", std::nullopt}));
    return job_id;
  }
  platform::spawn_detached(runtime->executor(), fmt::format("{} job", job_kind_name(kind)),
                           run_job_task(job_id, backend->events(), kind,
                                        run_job(backend, kind, std::move(body), std::move(ctx), where)),
                           where);
  return job_id;
}

asio::awaitable<JobResult> run_blocking(RealBackendHandle backend, JobContextHandle ctx, JobWork work,
                                        std::source_location where) {
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) co_return std::unexpected(AppError{ErrorCode::Internal, "The app's job runner is not running.", std::nullopt});
  auto blocking = run_blocking(
      *runtime, [backend, ctx, work = std::move(work)] { return work(backend, ctx); }, "the job's work", where);
  JobResult result = co_await std::move(blocking);
  co_return result;
}

std::string spawn_blocking_job(const RealBackendHandle& backend, JobKind kind, JobWork work, std::source_location where) {
  return spawn_job(
      backend, kind,
      [work = std::move(work), where](RealBackendHandle b, JobContextHandle ctx) {
        return run_blocking(std::move(b), std::move(ctx), work, where);
      },
      where);
}

void track_event(const RealBackend& backend, std::string_view name, const AppError* error,
                 std::optional<std::chrono::nanoseconds> duration, std::vector<diagnostics::TelemetryProp> props) {
  auto wired = backend.services();
  if (!wired) return;
  const auto& telemetry = wired->get().telemetry;
  if (!telemetry || !telemetry->is_enabled()) return;
  auto outcome = diagnostics::TelemetryOutcome::ok;
  if (error != nullptr && is_cancelled_error(*error)) {
    outcome = diagnostics::TelemetryOutcome::cancelled;
  } else if (error != nullptr) {
    outcome = diagnostics::TelemetryOutcome::error;
    props.push_back({"code", std::string(core_types::error_code_text(error->code))});
  }
  telemetry->record(name, outcome, duration, props);
}

void track_job_outcome(const RealBackend& backend, JobKind kind, const JobResult& result,
                       std::chrono::nanoseconds duration) {
  track_event(backend, job_kind_name(kind), result ? nullptr : &result.error(), duration, {});
}

core_types::ProgressFn job_progress_fn(const JobContextHandle& ctx) {
  return [sink = JobProgressSink(ctx)](std::uint64_t done, std::uint64_t total, const std::string& message) {
    sink.report(done, total, message);
  };
}

core_types::CancelToken never_cancelled() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace qv::backend
