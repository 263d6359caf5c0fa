#include "qv/net/downloads/download_queue.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "download_internal.hpp"
#include "qv/net/downloads/download_paths.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

using namespace asio::experimental::awaitable_operators;

// "dl_" and 20 lower-case hexadecimal digits from the system's secure random source.
std::string new_download_id() {
  std::array<std::uint8_t, 10> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return "dl_" + platform::hex_encode(bytes);
}

// The longest file name the file system takes, with room for ".part". A suggested name longer
// than that could never be written, and every attempt of its download would fail: it takes the
// fallback name instead.
constexpr std::size_t kMaxNameBytes = NAME_MAX - 5;

}  // namespace

asio::awaitable<JobControl> wait_for_job_control(platform::WatchReceiver<std::uint8_t>& control) {
  for (;;) {
    const std::uint8_t v = control.current();
    if (v != 0) co_return v == 2 ? JobControl::Cancel : JobControl::Pause;
    if (!co_await control.changed()) {
      // The manager dropped the sender: no request can come any more, but one it sent just before
      // dropping it still counts.
      const std::uint8_t last = control.current();
      if (last != 0) co_return last == 2 ? JobControl::Cancel : JobControl::Pause;
      co_await platform::TimerSleeper::forever();
      co_return JobControl::Run;
    }
  }
}

asio::awaitable<void> delete_partial_file(const asio::any_io_executor& pool, const std::filesystem::path& partial) {
  auto remove = [partial] { return remove_quietly(partial); };
  try {
    co_await on_blocking_pool(pool, remove);
  } catch (...) {
    // A failure to delete is not reported.
  }
}

asio::awaitable<StoppedAs> finish_stopped_job(const asio::any_io_executor& pool, const std::filesystem::path& partial,
                                              JobControl value) {
  if (value != JobControl::Cancel) co_return StoppedAs::Paused;
  co_await delete_partial_file(pool, partial);
  co_return StoppedAs::Cancelled;
}

asio::awaitable<void> retire_surplus_permits(std::shared_ptr<platform::AsyncSemaphore> permits, std::size_t count) {
  auto held = co_await permits->acquire(count);
  if (held) held->retire();
}

DownloadQueue::DownloadQueue(DownloadConfig config, DownloadDeps deps)
    : config_(std::move(config)), deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = std::make_shared<core::SystemClock>();
  if (!deps_.backoff) deps_.backoff = std::make_shared<platform::TimerSleeper>();
  permit_count_ = std::max<std::uint64_t>(config_.concurrency, 1);
  permits_ = platform::AsyncSemaphore::create(permit_count_);
  const auto limit = config_.bandwidth_limit && *config_.bandwidth_limit > 0 ? config_.bandwidth_limit : std::nullopt;
  limiter_ = std::make_shared<BandwidthLimiter>(limit, deps_.monotonic);
  changes_ = std::make_shared<platform::AsyncNotifier>();
}

DownloadQueue::~DownloadQueue() { close(); }

void DownloadQueue::close() {
  std::vector<std::shared_ptr<platform::http::TransferInterrupter>> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, job] : jobs_) {
      if (job.transfer) running.push_back(job.transfer);
    }
  }
  changes_->close();
  permits_->close();
  // The transfers' threads are let go here, not by their jobs: the runtime may stop before a job
  // runs again.
  for (const auto& transfer : running) transfer->interrupt();
}

std::shared_ptr<DownloadQueue> DownloadQueue::create(DownloadConfig config, DownloadDeps deps) {
  auto queue = std::shared_ptr<DownloadQueue>(new DownloadQueue(std::move(config), std::move(deps)));
  queue->restore();
  return queue;
}

void DownloadQueue::restore() {
  if (!deps_.store) return;
  std::vector<std::string> restart;
  for (auto& d : deps_.store->load_all()) {
    const auto s = d.entry.state;
    if (s == DownloadState::Queued || s == DownloadState::Downloading || s == DownloadState::Verifying) {
      d.entry.state = DownloadState::Queued;
      restart.push_back(d.entry.id);
    }
    std::lock_guard lock(mutex_);
    auto& job = jobs_[d.entry.id];
    job = DownloadJob{};
    job.download = std::move(d);
  }
  for (const auto& id : restart) spawn_job(id);
}

void DownloadQueue::delete_cancelled_partial(const std::filesystem::path& path) const {
  // A downloads folder that another user could change (or replace by a link) would decide what is
  // deleted: there the cancelled download's partial file is left where it is.
  if (deps_.places && deps_.places(path)) return;
  remove_quietly(partial_path(path));
}

platform::TimePoint DownloadQueue::now_utc() const { return deps_.clock->now(); }

void DownloadQueue::publish(const std::optional<PersistedDownload>& download, const std::optional<DownloadEntry>& entry,
                            bool raise_counter) {
  if (download && deps_.store) deps_.store->save(*download);
  if (entry && deps_.listener) deps_.listener(*entry);
  if (raise_counter) changes_->notify();
}

core_types::CoreResult<std::string> DownloadQueue::enqueue(core::DownloadRequest request) {
  const std::string id = new_download_id();
  const std::string fallback = id + ".qorv";
  std::string name = safe_file_name(request.file_name, fallback);
  if (name.size() > kMaxNameBytes) name = fallback;

  PersistedDownload d;
  auto& e = d.entry;
  e.id = id;
  e.mod_ref = std::move(request.mod_ref);
  e.name = std::move(request.name);
  e.version_id = std::move(request.version_id);
  e.thumbnail_url = std::move(request.thumbnail_url);
  e.version = std::move(request.version);
  e.size_bytes = request.size;
  e.created_at = now_utc();
  e.state = DownloadState::Queued;
  d.request = DownloadRequestPart{std::move(request.url), std::move(request.file_name), request.sha256,
                                  request.size,           request.expires_at,          request.blake3};
  std::optional<std::pair<ControlReceiver, std::uint64_t>> attached;
  {
    std::lock_guard lock(mutex_);
    // Two downloads never share a file: the later one's name gets its id in front. Two jobs on one
    // partial file would write into each other's bytes and fail both checks.
    auto taken = [&](const std::filesystem::path& p) {
      return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& kv) { return kv.second.download.download_path == p; });
    };
    if (taken(request.folder / name)) {
      name = id + "-" + name;
      if (name.size() > kMaxNameBytes) name = fallback;
    }
    d.download_path = request.folder / name;
    auto& job = jobs_[id];
    job.download = d;
    attached.emplace(attach_job(job));
  }
  publish(d, d.entry, false);
  launch_job(id, std::move(attached->first), attached->second);
  return id;
}

core_types::CoreResult<std::optional<std::string>> DownloadQueue::reuse(const core::DownloadRequest& request) {
  std::optional<std::string> chosen;
  bool was_paused = false;
  {
    std::lock_guard lock(mutex_);
    const DownloadEntry* best = nullptr;
    for (const auto& [id, job] : jobs_) {
      const auto& e = job.download.entry;
      if (e.version_id != request.version_id || job.download.request.sha256 != request.sha256 ||
          !core_types::download_unfinished(e.state)) {
        continue;
      }
      // The map is in id order, so among equal times the later id wins.
      if (!best || e.created_at >= best->created_at) best = &e;
    }
    if (!best) return std::optional<std::string>{};
    chosen = best->id;
    was_paused = best->state == DownloadState::Paused;
  }
  update(*chosen, true, [&](DownloadJob& job) {
    auto& r = job.download.request;
    r.url = request.url;
    r.sha256 = request.sha256;
    r.size = request.size;
    r.expires_at = request.expires_at;
    r.blake3 = request.blake3;
  });
  if (was_paused) {
    if (auto r = resume(*chosen); !r) return std::unexpected(r.error());
  }
  return chosen;
}

core_types::CoreResult<void> DownloadQueue::pause(const std::string& id) {
  auto entry = get(id);
  if (!entry) return std::unexpected(core_types::CoreError::not_found("download", id));
  switch (entry->state) {
    case DownloadState::Queued:
    case DownloadState::Downloading: {
      std::lock_guard lock(mutex_);
      auto it = jobs_.find(id);
      if (it != jobs_.end() && it->second.control && it->second.control->send(static_cast<std::uint8_t>(JobControl::Pause))) {
        it->second.pause_sent = true;
        it->second.resume_after_pause = false;
      }
      return {};
    }
    case DownloadState::Paused:
      return {};
    default:
      return std::unexpected(core_types::CoreError::conflict(
          fmt::format("a {} download can't be paused", core_types::download_state_display_name(entry->state))));
  }
}

core_types::CoreResult<void> DownloadQueue::resume(const std::string& id) {
  auto entry = get(id);
  if (!entry) return std::unexpected(core_types::CoreError::not_found("download", id));
  switch (entry->state) {
    case DownloadState::Queued:
    case DownloadState::Downloading:
    case DownloadState::Verifying: {
      // A job still ending on a pause starts again once it has: answered with success, the resume
      // would otherwise be lost and the download end paused. The state is read again under the
      // lock: a job that ended on the pause since it was read left the download paused, and is
      // started again below like any paused download.
      {
        std::lock_guard lock(mutex_);
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return std::unexpected(core_types::CoreError::not_found("download", id));
        if (it->second.download.entry.state != DownloadState::Paused) {
          if (it->second.pause_sent) it->second.resume_after_pause = true;
          return {};
        }
      }
      [[fallthrough]];
    }
    case DownloadState::Paused:
    case DownloadState::Failed: {
      // The state is checked again under the lock: of two resumes at the same moment only the
      // first starts a job, the second finds the download queued already.
      std::optional<std::pair<ControlReceiver, std::uint64_t>> attached;
      auto changed = update(id, true, [&](DownloadJob& job) {
        auto& e = job.download.entry;
        if (e.state != DownloadState::Paused && e.state != DownloadState::Failed) return;
        e.state = DownloadState::Queued;
        e.error.reset();
        job.failure.reset();
        attached.emplace(attach_job(job));
      });
      if (!changed || !attached) return {};
      launch_job(id, std::move(attached->first), attached->second);
      return {};
    }
    default:
      return std::unexpected(core_types::CoreError::conflict(
          fmt::format("a {} download can't be resumed", core_types::download_state_display_name(entry->state))));
  }
}

core_types::CoreResult<void> DownloadQueue::cancel(const std::string& id) {
  DownloadState state{};
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::unexpected(core_types::CoreError::not_found("download", id));
    state = it->second.download.entry.state;
    path = it->second.download.download_path;
  }
  if (state == DownloadState::Installing || state == DownloadState::Done || state == DownloadState::Cancelled) return {};
  if (signal_job(id, JobControl::Cancel)) return {};
  // No job ran when the state was read. It is read again under the lock: a job that ended since
  // keeps its outcome (a finished download stays done), and one started since is told to cancel.
  bool cancelled_here = false;
  update(id, true, [&](DownloadJob& job) {
    auto& e = job.download.entry;
    if (e.state == DownloadState::Installing || e.state == DownloadState::Done || e.state == DownloadState::Cancelled) return;
    if (job.control) {
      job.control->send(static_cast<std::uint8_t>(JobControl::Cancel));
      return;
    }
    e.state = DownloadState::Cancelled;
    e.received_bytes = 0;
    e.speed_bps.reset();
    cancelled_here = true;
  });
  // The partial file goes once the entry is cancelled, not before: until the lock said that no
  // job runs, a resume may have started one that writes into that very file.
  if (cancelled_here) delete_cancelled_partial(path);
  return {};
}

std::vector<DownloadEntry> DownloadQueue::list() {
  std::vector<DownloadEntry> out;
  {
    std::lock_guard lock(mutex_);
    out.reserve(jobs_.size());
    for (const auto& [id, job] : jobs_) out.push_back(clone_download_entry(job.download.entry));
  }
  std::stable_sort(out.begin(), out.end(), [](const DownloadEntry& a, const DownloadEntry& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

std::optional<DownloadEntry> DownloadQueue::get(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return clone_download_entry(it->second.download.entry);
}

bool DownloadQueue::can_resume(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  return it != jobs_.end() && it->second.waiters > 0;
}

std::uint64_t DownloadQueue::running_transfers(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  return it != jobs_.end() ? it->second.use_count : 0;
}

core_types::CoreResult<DownloadEntry> DownloadQueue::remove(const std::string& id) {
  DownloadEntry removed;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::unexpected(core_types::CoreError::not_found("download", id));
    if (it->second.control) return std::unexpected(core_types::CoreError::conflict("pause the download before removing it"));
    removed = std::move(it->second.download.entry);
    jobs_.erase(it);
  }
  if (deps_.store) deps_.store->remove(id);
  changes_->notify();
  return removed;
}

void DownloadQueue::clear_finished() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (core_types::download_finished(it->second.download.entry.state)) {
        ids.push_back(it->first);
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (deps_.store) {
    for (const auto& id : ids) deps_.store->remove(id);
  }
  changes_->notify();
}

bool DownloadQueue::signal_job(const std::string& id, JobControl value) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || !it->second.control) return false;
  return it->second.control->send(static_cast<std::uint8_t>(value));
}

std::pair<DownloadQueue::ControlReceiver, std::uint64_t> DownloadQueue::attach_job(DownloadJob& job) {
  auto [sender, receiver] = platform::make_watch_channel<std::uint8_t>(0);
  job.control.reset();
  job.control.emplace(std::move(sender));
  job.pause_sent = false;
  job.resume_after_pause = false;
  return {std::move(receiver), ++job.generation};
}

void DownloadQueue::spawn_job(const std::string& id) {
  std::optional<std::pair<ControlReceiver, std::uint64_t>> attached;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    attached.emplace(attach_job(it->second));
  }
  launch_job(id, std::move(attached->first), attached->second);
}

void DownloadQueue::launch_job(const std::string& id, ControlReceiver control, std::uint64_t generation) {
  // Its waits race each other (a stall timer against the transfer, a back-off against a pause) on
  // the job's own strand.
  platform::spawn_detached(deps_.tasks, "download job", download_job_task(shared_from_this(), id, std::move(control), generation));
}

void DownloadQueue::set_limits(std::uint64_t concurrency, std::optional<std::uint64_t> bytes_per_second) {
  limiter_->set_rate(bytes_per_second && *bytes_per_second > 0 ? bytes_per_second : std::nullopt);
  std::lock_guard lock(permit_count_mutex_);
  const std::uint64_t target = std::max<std::uint64_t>(concurrency, 1);
  if (target > permit_count_) {
    permits_->add_permits(target - permit_count_);
  } else if (target < permit_count_) {
    // Running downloads keep their permits: the surplus is retired as they give them back.
    const std::size_t surplus = std::min<std::uint64_t>(permit_count_ - target, UINT32_MAX);
    platform::spawn_detached(deps_.tasks, "download permits", retire_surplus_permits(permits_, surplus));
  }
  permit_count_ = target;
}

std::optional<DownloadEntry> DownloadQueue::set_received(const std::string& id, std::uint64_t received) {
  return update(id, false, [&](DownloadJob& job) { job.download.entry.received_bytes = received; });
}

std::optional<DownloadEntry> DownloadQueue::set_received_and_save(const std::string& id, std::uint64_t received) {
  return update(id, true, [&](DownloadJob& job) { job.download.entry.received_bytes = received; });
}

asio::awaitable<core_types::CoreResult<std::filesystem::path>> DownloadQueue::wait_async(
    std::string id, std::shared_ptr<const std::atomic<bool>> cancel_flag) {
  auto self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) co_return std::unexpected(core_types::CoreError::not_found("download", id));
    ++it->second.waiters;
  }
  WaitGuard counted(*this, id);

  for (;;) {
    const std::uint64_t seen = changes_->version();
    DownloadState state{};
    std::optional<std::filesystem::path> file;
    std::optional<core_types::CoreError> failure;
    {
      std::lock_guard lock(mutex_);
      auto it = jobs_.find(id);
      if (it == jobs_.end()) co_return std::unexpected(core_types::CoreError::not_found("download", id));
      state = it->second.download.entry.state;
      file = it->second.download.entry.file_path;
      failure = it->second.failure;
    }
    switch (state) {
      case DownloadState::Done:
        if (file) co_return *file;
        co_return std::unexpected(core_types::CoreError::internal("finished download without a file"));
      case DownloadState::Failed:
        co_return std::unexpected(failure ? *failure : core_types::CoreError::download_failed("download failed"));
      case DownloadState::Cancelled:
        co_return std::unexpected(core_types::CoreError::cancelled());
      default:
        break;
    }
    if (cancel_flag && cancel_flag->load()) {
      if (auto r = cancel(id); !r) co_return std::unexpected(r.error());
      co_return std::unexpected(core_types::CoreError::cancelled());
    }
    if (changes_->closed()) co_return std::unexpected(core_types::CoreError::internal("download manager stopped"));
    co_await (changes_->changed(seen) || platform::TimerSleeper::sleep_for(std::chrono::milliseconds(100)));
  }
}

core_types::CoreResult<std::filesystem::path> DownloadQueue::wait(const std::string& id,
                                                            std::shared_ptr<const std::atomic<bool>> cancel_flag) {
  auto outcome = platform::spawn(deps_.tasks, wait_async(id, std::move(cancel_flag)), asio::use_future);
  // Once the queue is closed the runtime may stop before the wait's task runs again: the caller's
  // thread does not wait for it then.
  while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (changes_->closed()) return std::unexpected(core_types::CoreError::internal("download manager stopped"));
  }
  return outcome.get();
}

}  // namespace qv::net
