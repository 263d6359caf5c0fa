// The machinery every demo job shares: the start, the end and the two step walkers.
#include <algorithm>
#include <exception>
#include <source_location>
#include <tuple>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "qv/backend/jobs/job_kind.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_sign_in.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/caught_failure.hpp"
#include "qv/platform/log.hpp"

namespace qv::demo {

namespace {

constexpr std::uint64_t kFollowDownloadsMs = 150;
constexpr std::uint64_t kStepTicks = 24;

// The demo's side of a job's end: `running_jobs` lowered and, after a successful install or
// update, the automatic deploy, both before "job://finished" goes out, as every demo job ends.
// The collection install's account tells its end with "job://finished" first; the common job
// end is followed. The background work's account schedules the deploy as any install or update
// job ends; the common job end does so on success only, and a failed one changed no library.
void end_demo_job(const DemoBackend& backend, backend::JobKind kind, const DemoJobResult& result) {
  {
    auto locked = backend.lock_state();
    if (locked->running_jobs > 0) --locked->running_jobs;
  }
  if (result && (kind == backend::JobKind::install || kind == backend::JobKind::update)) backend.schedule_auto_deploy();
}

// A body that throws: reported as a panic of the job, which ends with INTERNAL and its text.
DemoJobResult failure_of(backend::JobKind kind, const std::exception_ptr& failure, const std::source_location& where) {
  return std::unexpected(demo_error(
      backend::ErrorCode::Internal,
      platform::report_caught_failure(fmt::format("the {} job", backend::job_kind_name(kind)), failure, where)));
}

// The demo's wrapper around a body: the body to its end (one that throws ends its job with
// INTERNAL), then the demo's side of the end.
asio::awaitable<DemoJobResult> run_demo_job(DemoBackend backend, backend::JobKind kind, DemoJobBody body,
                                            std::shared_ptr<backend::JobContext> ctx, std::source_location where) {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto spawned = asio::co_spawn(executor, body(DemoJobRun{backend, std::move(ctx)}),
                                asio::experimental::as_tuple(asio::use_awaitable));
  auto [failure, outcome] = co_await std::move(spawned);
  DemoJobResult result = failure ? failure_of(kind, failure, where) : std::move(outcome);
  end_demo_job(backend, kind, result);
  co_return result;
}

// A download is named in its job's texts by the slug of its mod reference (the part after "/"),
// the rule of the step every download-following job shares, which writes these texts. The install
// and update operations speak of the download's name there, the collection install's account of
// the mod; the step's own rule holds.
std::string_view download_slug(std::string_view ref) {
  const auto slash = ref.find('/');
  return slash == std::string_view::npos ? ref : ref.substr(slash + 1);
}

std::string_view waiting_message(core_types::DownloadState state) {
  switch (state) {
    case core_types::DownloadState::Queued: return "Waiting to download {}";
    case core_types::DownloadState::Downloading: return "Downloading {}";
    case core_types::DownloadState::Paused: return "{} is paused";
    case core_types::DownloadState::Verifying: return "Verifying {}";
    case core_types::DownloadState::Installing: return "Installing {}";
    default: return {};
  }
}

}  // namespace

std::string start_demo_job(const DemoBackend& backend, backend::JobKind kind, DemoJobBody body, std::source_location where) {
  {
    auto locked = backend.lock_state();
    ++locked->running_jobs;
  }
  std::string id = backend::random_uuid("job");
  auto ctx = std::make_shared<backend::JobContext>(id, backend.shared()->events, kind);
  const auto& executor = backend.shared()->executor;
  if (!executor) {
    const DemoJobResult refused =
        std::unexpected(demo_error(backend::ErrorCode::Internal, "The demo has no runtime to run jobs on."));
    end_demo_job(backend, kind, refused);
    backend::finish_job_task(backend.shared()->events, id, kind, refused);
    return id;
  }
  platform::spawn_detached(executor, fmt::format("demo {} job", backend::job_kind_name(kind)),
                           backend::run_job_task(id, backend.shared()->events, kind,
                                                 run_demo_job(backend, kind, std::move(body), std::move(ctx), where)),
                           where);
  return id;
}

asio::awaitable<void> run_demo_steps(DemoJobRun run, std::vector<DemoStep> steps, std::uint64_t total_ms) {
  std::uint64_t total = 0;
  for (const auto& step : steps) total += step.weight;
  total = std::max<std::uint64_t>(total, 1);
  std::uint64_t done = 0;
  for (const auto& step : steps) {
    const std::uint64_t ticks = std::max<std::uint64_t>(1, kStepTicks * step.weight / total);
    for (std::uint64_t i = 1; i <= ticks; ++i) {
      co_await demo_sleep(run.backend, total_ms / kStepTicks);
      backend::emit_job_progress_text(*run.ctx, done + step.weight * i / ticks, total, step.label);
    }
    done += step.weight;
  }
}

asio::awaitable<DemoJobResult> follow_demo_downloads(DemoJobRun run, std::vector<std::string> download_ids) {
  for (;;) {
    co_await demo_sleep(run.backend, kFollowDownloadsMs);
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    std::string message;
    bool all_done = true;
    std::optional<AppError> failed;
    {
      auto locked = run.backend.lock_state();
      for (const auto& download : locked->downloads) {
        if (std::ranges::find(download_ids, download.id) == download_ids.end()) continue;
        const std::string_view name = download_slug(download.ref);
        if (download.state == core_types::DownloadState::Cancelled) {
          failed = demo_error(backend::ErrorCode::DownloadFailed, fmt::format("The download of {} was cancelled.", name));
          break;
        }
        if (download.state == core_types::DownloadState::Failed) {
          failed = demo_error(backend::ErrorCode::DownloadFailed,
                              fmt::format("The download of {} failed: {}", name, download.error.value_or("")));
          break;
        }
        total += download.size_bytes;
        received += download.received_bytes;
        if (download.state == core_types::DownloadState::Done) continue;
        all_done = false;
        if (message.empty()) message = fmt::format(fmt::runtime(waiting_message(download.state)), name);
      }
    }
    if (failed) co_return std::unexpected(std::move(*failed));
    if (all_done) {
      backend::emit_job_progress_text(*run.ctx, total, total, "Installed");
      co_return DemoJobResult{};
    }
    backend::emit_job_progress(*run.ctx, std::min(received, total == 0 ? 0 : total - 1), total, std::move(message));
  }
}

}  // namespace qv::demo
