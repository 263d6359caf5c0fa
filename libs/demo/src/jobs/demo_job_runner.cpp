// The machinery every demo job shares: the start, the end and the two step walkers.
#include <algorithm>
#include <exception>
#include <source_location>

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

// The end of one job, run exactly once: by the task's completion, or, when the task is dropped
// before it completes (the runtime stopped), when the last holder lets go.
class DemoJobEnd {
 public:
  DemoJobEnd(DemoBackend backend, std::string id, backend::JobKind kind)
      : backend_(std::move(backend)), id_(std::move(id)), kind_(kind) {}
  DemoJobEnd(const DemoJobEnd&) = delete;
  DemoJobEnd& operator=(const DemoJobEnd&) = delete;
  ~DemoJobEnd() {
    if (!ended_) finish(std::unexpected(demo_error(backend::ErrorCode::Internal, "The job stopped before it finished.")));
  }

  void finish(DemoJobResult result) {
    if (ended_) return;
    ended_ = true;
    {
      auto locked = backend_->lock_state();
      if (locked->running_jobs > 0) --locked->running_jobs;
    }
    if (result && (kind_ == backend::JobKind::install || kind_ == backend::JobKind::update)) {
      backend_->schedule_auto_deploy();
    }
    const DemoBackend demo = std::move(*backend_);
    backend_.reset();
    backend::finish_job_task(demo.shared()->events, id_, kind_, result);
  }

 private:
  std::optional<DemoBackend> backend_;
  std::string id_;
  backend::JobKind kind_;
  bool ended_ = false;
};

// A body that throws: reported as a panic of the job, which ends with INTERNAL and its text.
DemoJobResult failure_of(backend::JobKind kind, const std::exception_ptr& failure, const std::source_location& where) {
  return std::unexpected(demo_error(
      backend::ErrorCode::Internal,
      platform::report_caught_failure(fmt::format("the {} job", backend::job_kind_name(kind)), failure, where)));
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
  auto end = std::make_shared<DemoJobEnd>(backend, id, kind);
  const auto& executor = backend.shared()->executor;
  if (!executor) {
    end->finish(std::unexpected(demo_error(backend::ErrorCode::Internal, "The demo has no runtime to run jobs on.")));
    return id;
  }
  auto task = body(DemoJobRun{backend, std::move(ctx)});
  platform::spawn(executor, std::move(task), [end, kind, where](std::exception_ptr failure, DemoJobResult result) {
    end->finish(failure ? failure_of(kind, failure, where) : std::move(result));
  });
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
        const std::string& name = download.name;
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
