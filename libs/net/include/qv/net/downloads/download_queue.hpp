#pragma once
// The download manager: the program's list of package downloads. Each download runs as a job on
// the runtime under a limit of concurrent downloads and a shared bandwidth limit, resumes ranged
// where it stopped, is verified against its ticket, and is kept in library.db across restarts.
// It is the web client's implementation of the core's DownloadQueue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/core/clock.hpp"
#include "qv/core/install/download_places.hpp"
#include "qv/core/install/download_queue.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/downloads/bandwidth_limiter.hpp"
#include "qv/net/downloads/download_records.hpp"
#include "qv/net/downloads/download_store.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/async_semaphore.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/watch_channel.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::net {

// What a manager is built on besides its settings; tests replace the clocks and the back-off timer.
struct DownloadDeps {
  ApiHttpClient http;                          // the web API's HTTP client and its blocking pool
  asio::any_io_executor tasks;                 // where jobs run
  DownloadListener listener;                   // may be empty
  std::shared_ptr<DownloadStore> store;        // may be null
  std::shared_ptr<core::Clock> clock;          // UTC now; the system clock when null
  std::shared_ptr<platform::Sleeper> backoff;  // back-off waits; the runtime's timer when null
  BandwidthLimiter::MonotonicClock monotonic;  // for the bandwidth limiter; steady clock when empty
  // Whether a download may be written at its path: asked before each job writes and before a cancel
  // deletes a partial file. The backend answers from the library's game installs; empty (a
  // benchmark without a library): no place is refused.
  core::DownloadPlaceCheck places;
};

class DownloadQueue final : public core::DownloadQueue, public std::enable_shared_from_this<DownloadQueue> {
 public:
  // Builds the manager and restores the saved downloads: queued, downloading and verifying ones
  // start again as queued, the others stay as they were.
  static std::shared_ptr<DownloadQueue> create(DownloadConfig config, DownloadDeps deps);
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;
  ~DownloadQueue() override;
  // Wakes every job waiting for a permit or a change, so that nothing the queue holds keeps a
  // job's task (and with it the queue) suspended for good; later jobs fail at once. Running
  // transfers stop at once (their downloads come back queued at the next start) and every wait
  // ends with "download manager stopped", so no thread of the runtime stays behind on a
  // download. Call it before the runtime stops.
  void close();

  core_types::CoreResult<std::string> enqueue(core::DownloadRequest request) override;
  core_types::CoreResult<void> pause(const std::string& id) override;
  core_types::CoreResult<void> resume(const std::string& id) override;
  core_types::CoreResult<void> cancel(const std::string& id) override;
  std::vector<DownloadEntry> list() override;
  core_types::CoreResult<std::optional<std::string>> reuse(const core::DownloadRequest& request) override;
  core_types::CoreResult<std::filesystem::path> wait(const std::string& id,
                                               std::shared_ptr<const std::atomic<bool>> cancel) override;
  // The wait as a task of the runtime.
  asio::awaitable<core_types::CoreResult<std::filesystem::path>> wait_async(std::string id,
                                                                      std::shared_ptr<const std::atomic<bool>> cancel);

  // Concurrency 0 counts as 1; a present limit of 0 means no limit. Running downloads keep their
  // permits, so a lower concurrency takes effect as they finish.
  void set_limits(std::uint64_t concurrency, std::optional<std::uint64_t> bytes_per_second);
  // Whether some wait is waiting for the download.
  bool can_resume(const std::string& id);
  // How many transfers are working on the download now (0 for an id not in the list).
  std::uint64_t running_transfers(const std::string& id);
  std::optional<DownloadEntry> get(const std::string& id);
  // Takes a download out of the list; refused while a job is attached to it.
  core_types::CoreResult<DownloadEntry> remove(const std::string& id);
  // Takes every done, failed and cancelled download out of the list.
  void clear_finished();
  // Whether the download's running job received the value.
  bool signal_job(const std::string& id, JobControl value);
  // Starts a new job for the download; an earlier job can no longer be signalled.
  void spawn_job(const std::string& id);
  // The change counter: raised on every change of a download.
  std::uint64_t change_count() const { return changes_->version(); }

  const DownloadConfig& config() const { return config_; }
  BandwidthLimiter& limiter() { return *limiter_; }

 private:
  using ControlSender = platform::WatchSender<std::uint8_t>;
  using ControlReceiver = platform::WatchReceiver<std::uint8_t>;
  // The manager's record of one download: what is kept of it, the last failure (handed to every
  // waiter), the sending end of its job's control channel, the job's generation and the waits.
  struct DownloadJob {
    PersistedDownload download;
    std::optional<core_types::CoreError> failure;
    std::optional<ControlSender> control;
    std::uint64_t generation = 0;
    // The waits for the download's end, and the transfers working on it.
    std::uint64_t waiters = 0;
    std::uint64_t use_count = 0;
    // A pause the running job was sent and has not ended on yet, and a resume asked for after it:
    // the job then starts again instead of staying paused.
    bool pause_sent = false;
    bool resume_after_pause = false;
    // The transfer of the running attempt, which close() interrupts.
    std::shared_ptr<platform::http::TransferInterrupter> transfer;
  };
  struct TransferOutcome;
  struct JobOutcome;
  struct Attempt;

  // One count of a download, raised under the entries lock by whoever takes it and lowered when
  // the holder is dropped: under the lock, by one but never below zero; an id no longer in the
  // list changes nothing.
  template <std::uint64_t DownloadJob::*Count>
  class CountedUse {
   public:
    CountedUse(DownloadQueue& queue, std::string id) : queue_(queue), id_(std::move(id)) {}
    CountedUse(const CountedUse&) = delete;
    CountedUse& operator=(const CountedUse&) = delete;
    ~CountedUse() { release(); }
    void release() {
      if (id_.empty()) return;
      {
        std::lock_guard lock(queue_.mutex_);
        auto it = queue_.jobs_.find(id_);
        if (it != queue_.jobs_.end() && it->second.*Count > 0) --(it->second.*Count);
      }
      id_.clear();
      id_.shrink_to_fit();
    }

   private:
    DownloadQueue& queue_;
    std::string id_;
  };
  // The transfer task's use of the entry it works on: `use_count` was raised as it started.
  using DownloadUseGuard = CountedUse<&DownloadJob::use_count>;
  // A wait's use of the download it waits for: `waiters`, which can_resume reads.
  using WaitGuard = CountedUse<&DownloadJob::waiters>;

  DownloadQueue(DownloadConfig config, DownloadDeps deps);
  void restore();
  // What a cancel does to the partial file of the download at `path`: deleted only where the
  // library lets downloads be written. Blocking; a failure to delete is not reported.
  void delete_cancelled_partial(const std::filesystem::path& path) const;
  platform::TimePoint now_utc() const;
  // After a change made under the lock: the store (when `download` is given), the listener, the
  // change counter.
  void publish(const std::optional<PersistedDownload>& download, const std::optional<DownloadEntry>& entry,
               bool raise_counter = true);

  // Under the entries lock, in the same section that makes the download one a job must run: a new
  // control channel for its next job (an earlier job can no longer be signalled), so that a pause
  // or cancel that comes before the job starts reaches it. The receiving end and the job's
  // generation go to launch_job once the lock is let go.
  std::pair<ControlReceiver, std::uint64_t> attach_job(DownloadJob& job);
  // Runs a job attached as `generation` with its control channel.
  void launch_job(const std::string& id, ControlReceiver control, std::uint64_t generation);
  // The job (download_job.cpp).
  // The job keeps the manager alive until it ends.
  static asio::awaitable<void> download_job_task(std::shared_ptr<DownloadQueue> self, std::string id,
                                                 ControlReceiver control, std::uint64_t generation);
  asio::awaitable<JobOutcome> run_download_job(const std::string& id, ControlReceiver& control);
  // One attempt of the ranged transfer (download_transfer.cpp).
  asio::awaitable<TransferOutcome> stream_download(const std::string& id, const DownloadRequestPart& request,
                                                   const std::filesystem::path& partial, ControlReceiver& control);
  // The received count written into the list (listener and change counter); the second also saves
  // the row.
  std::optional<DownloadEntry> set_received(const std::string& id, std::uint64_t received);
  std::optional<DownloadEntry> set_received_and_save(const std::string& id, std::uint64_t received);
  // Changes the download under the entries lock, then saves it (when `save`), tells the listener
  // and raises the change counter. None when the id is not in the list.
  template <typename Change>
  std::optional<DownloadEntry> update(const std::string& id, bool save, Change change);

  DownloadConfig config_;
  DownloadDeps deps_;
  std::shared_ptr<platform::AsyncSemaphore> permits_;
  std::mutex permit_count_mutex_;
  std::uint64_t permit_count_ = 1;
  std::shared_ptr<BandwidthLimiter> limiter_;
  std::shared_ptr<platform::AsyncNotifier> changes_;
  std::mutex mutex_;  // the entries lock
  std::map<std::string, DownloadJob> jobs_;
  bool closed_ = false;  // guarded by mutex_: no transfer starts any more
};

// Waits for the first control value that is not run; never completes while the value is run and
// the sender is gone. Cancellable.
asio::awaitable<JobControl> wait_for_job_control(platform::WatchReceiver<std::uint8_t>& control);

}  // namespace qv::net
