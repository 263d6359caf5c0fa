// The job of one download: a permit, attempts of the ranged transfer with back-off between them,
// verification, the move to the final name, and the outcome written into the list.
#include "download_internal.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "qv/net/downloads/download_paths.hpp"
#include "qv/net/downloads/download_verification.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using namespace asio::experimental::awaitable_operators;

// The worker that was to create the folder or rename the file did not run to its end.
core_types::CoreError background_task_failed(const std::filesystem::path& at) {
  return core_types::CoreError::internal(fmt::format("{}: background task failed", at.string()));
}

}  // namespace

asio::awaitable<void> DownloadQueue::download_job_task(std::shared_ptr<DownloadQueue> self, std::string id,
                                                       ControlReceiver control, std::uint64_t generation) {
  JobOutcome outcome;
  try {
    outcome = co_await self->run_download_job(id, control);
  } catch (const std::exception& e) {
    outcome = JobOutcome{JobOutcome::Kind::Failed, {}, core_types::CoreError::internal(e.what())};
  }
  std::optional<PersistedDownload> saved;
  std::optional<ControlReceiver> again;
  std::uint64_t again_generation = 0;
  {
    std::lock_guard lock(self->mutex_);
    auto it = self->jobs_.find(id);
    // After close() the stored state stays as it was: a running download comes back queued.
    if (it == self->jobs_.end() || self->closed_) co_return;
    auto& job = it->second;
    if (job.generation == generation) {
      job.control.reset();
      job.pause_sent = false;
      auto& e = job.download.entry;
      e.speed_bps.reset();
      switch (outcome.kind) {
        case JobOutcome::Kind::Done:
          e.state = DownloadState::Done;
          e.received_bytes = job.download.request.size;
          e.file_path = outcome.path;
          e.error.reset();
          job.failure.reset();
          break;
        case JobOutcome::Kind::Paused:
          if (std::exchange(job.resume_after_pause, false)) {
            // Resumed while the pause was on its way: the resume has answered success, so the
            // download must not end paused. A new job takes over at once, attached before the
            // lock is let go, so that a cancel in between reaches it.
            e.state = DownloadState::Queued;
            auto [sender, receiver] = platform::make_watch_channel<std::uint8_t>(0);
            job.control.emplace(std::move(sender));
            again_generation = ++job.generation;
            again.emplace(std::move(receiver));
          } else {
            e.state = DownloadState::Paused;
          }
          break;
        case JobOutcome::Kind::Cancelled:
          e.state = DownloadState::Cancelled;
          e.received_bytes = 0;
          break;
        case JobOutcome::Kind::Failed:
          platform::log_warn(kDownloadTarget, "download failed", {{"download", id}, {"error", outcome.error->message()}});
          e.state = DownloadState::Failed;
          e.error = outcome.error->message();
          job.failure = outcome.error;
          break;
      }
      job.resume_after_pause = false;
    }
    saved = job.download;
  }
  self->publish(saved, saved->entry);
  if (again) self->launch_job(id, std::move(*again), again_generation);
}

asio::awaitable<DownloadQueue::JobOutcome> DownloadQueue::run_download_job(const std::string& id,
                                                                           ControlReceiver& control) {
  using O = JobOutcome;
  DownloadRequestPart request;
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) co_return O{O::Kind::Cancelled, {}, {}};
    request = it->second.download.request;
    path = it->second.download.download_path;
    ++it->second.use_count;
  }
  // Dropped when the job returns, whatever its outcome.
  DownloadUseGuard in_use(*this, id);
  const auto partial = partial_path(path);
  const auto pool = deps_.http.blocking;
  // Whether the library has let downloads be written to the folder (asked below).
  bool folder_allowed = false;
  // A stop request ends the job as it ends an attempt. A cancel deletes the partial file only where
  // the library lets downloads be written: it may come before the job has asked about the folder.
  auto stopped = [&](JobControl v) -> asio::awaitable<O> {
    if (v == JobControl::Cancel && !folder_allowed && deps_.places) {
      bool refused = true;
      auto ask = [places = deps_.places, path] { return places(path).has_value(); };
      try {
        refused = co_await on_blocking_pool(pool, ask);
      } catch (...) {
        // Not known to be allowed: left where it is.
      }
      if (refused) co_return O{O::Kind::Cancelled, {}, {}};
    }
    const auto as = co_await finish_stopped_job(pool, partial, v);
    co_return O{as == StoppedAs::Cancelled ? O::Kind::Cancelled : O::Kind::Paused, {}, {}};
  };

  // A permit, while watching for pause and cancel.
  auto got = co_await (permits_->acquire() || wait_for_job_control(control));
  if (got.index() == 1) co_return co_await stopped(std::get<1>(got));
  // Held until the job returns, whatever its outcome.
  std::optional<platform::SemaphorePermit> permit(std::move(std::get<0>(got)));
  if (!permit) co_return O{O::Kind::Failed, {}, core_types::CoreError::internal("download queue closed")};

  // The folder is asked for before anything is made or written there: a downloads folder of the
  // library must be one no other user can change (who could swap it for a link and so decide where
  // the file is written and renamed).
  if (deps_.places) {
    std::optional<core::DownloadPlaceRefusal> refused;
    auto ask = [places = deps_.places, path] { return places(path); };
    bool task_failed = false;
    try {
      refused = co_await on_blocking_pool(pool, ask);
    } catch (...) {
      task_failed = true;
    }
    if (task_failed) co_return O{O::Kind::Failed, {}, background_task_failed(path)};
    if (refused) co_return O{O::Kind::Failed, {}, core_types::CoreError::permission_denied(std::move(refused->message))};
  }
  folder_allowed = true;

  if (path.has_parent_path()) {
    const auto folder = path.parent_path();
    std::error_code ec;
    auto make_folder = [folder] {
      std::error_code e;
      std::filesystem::create_directories(folder, e);
      return e;
    };
    bool task_failed = false;
    try {
      ec = co_await on_blocking_pool(pool, make_folder);
    } catch (...) {
      task_failed = true;
    }
    if (task_failed) co_return O{O::Kind::Failed, {}, background_task_failed(folder)};
    if (ec) co_return O{O::Kind::Failed, {}, core_types::CoreError::from_io_at_path(folder.string(), ec)};
  }

  update(id, true, [](DownloadJob& job) {
    job.download.entry.state = DownloadState::Downloading;
    job.download.entry.error.reset();
  });

  for (std::uint32_t attempt = 1;; ++attempt) {
    auto t = co_await stream_download(id, request, partial, control);
    if (t.kind == TransferOutcome::Kind::Finished) break;
    if (t.kind == TransferOutcome::Kind::Paused) co_return O{O::Kind::Paused, {}, {}};
    if (t.kind == TransferOutcome::Kind::Cancelled) co_return O{O::Kind::Cancelled, {}, {}};
    if (t.kind == TransferOutcome::Kind::Failed) co_return O{O::Kind::Failed, {}, std::move(t.error)};
    if (attempt >= config_.attempts) co_return O{O::Kind::Failed, {}, core_types::CoreError::download_failed(t.message)};
    const auto delay = retry_backoff_delay(config_.retry_base_delay, attempt);
    platform::log_info(kDownloadTarget, "retrying download",
                       {{"download", id},
                        {"attempt", attempt},
                        {"delay", fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(delay).count())},
                        {"reason", t.message}});
    update(id, false, [](DownloadJob& job) { job.download.entry.speed_bps.reset(); });
    auto slept = co_await (deps_.backoff->sleep(delay) || wait_for_job_control(control));
    if (slept.index() == 1) co_return co_await stopped(std::get<1>(slept));
  }

  update(id, true, [](DownloadJob& job) {
    job.download.entry.state = DownloadState::Verifying;
    job.download.entry.speed_bps.reset();
  });

  // From here on pause and cancel have no effect.
  std::expected<FileDigests, std::error_code> digests;
  auto hash = [partial, blake = request.blake3.has_value()] { return hash_download_file(partial, blake); };
  try {
    digests = co_await on_blocking_pool(pool, hash);
  } catch (const std::exception& e) {
    co_return O{O::Kind::Failed, {}, core_types::CoreError::internal(fmt::format("hash task: {}", e.what()))};
  }
  if (!digests) co_return O{O::Kind::Failed, {}, core_types::CoreError::from_io_at_path(partial.string(), digests.error())};
  if (auto checked = check_download_digests(*digests, request, path); !checked) {
    co_await delete_partial_file(pool, partial);
    co_return O{O::Kind::Failed, {}, checked.error()};
  }
  std::error_code moved;
  auto rename = [partial, path] {
    std::error_code e;
    std::filesystem::rename(partial, path, e);
    return e;
  };
  bool task_failed = false;
  try {
    moved = co_await on_blocking_pool(pool, rename);
  } catch (...) {
    task_failed = true;
  }
  if (task_failed) co_return O{O::Kind::Failed, {}, background_task_failed(path)};
  if (moved) co_return O{O::Kind::Failed, {}, core_types::CoreError::from_io_at_path(path.string(), moved)};
  co_return O{O::Kind::Done, path, {}};
}

}  // namespace qv::net
