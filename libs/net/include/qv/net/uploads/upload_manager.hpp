#pragma once
// The upload manager: every creator-package upload of this installation while it is registered,
// running, paused, processing or failed. Each running upload is one task on the runtime (the
// version upload flow); pause and cancel reach it through a control channel; every change is
// saved through the upload store and told to the listener. Uploads that were running when the
// program ended come back paused.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/archive/hash.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/upload_progress.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/downloads/bandwidth_limiter.hpp"
#include "qv/net/uploads/upload_calls.hpp"
#include "qv/net/uploads/upload_records.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/watch_channel.hpp"

namespace qv::net {

using core_types::UploadPhase;

// "uploading", "paused", "completing", "processing", "failed", "done".
std::string_view upload_phase_text(UploadPhase phase);
// "Uploading", "Paused", "Completing", "Processing", "Failed", "Done".
std::string_view upload_phase_display_name(UploadPhase phase);

struct UploadConfig {
  std::optional<std::uint64_t> bandwidth_limit;  // bytes per second; none or 0: no limit
  std::chrono::nanoseconds part_retry_base_delay = std::chrono::seconds(1);
  std::chrono::nanoseconds part_request_timeout = std::chrono::seconds(600);
  std::chrono::nanoseconds status_poll_interval = std::chrono::seconds(3);
  std::chrono::nanoseconds processing_wait_limit = std::chrono::seconds(1800);
  std::uint64_t parts_in_flight = 4;  // 0 counts as 1
  std::uint64_t largest_package = 8ull << 30;
  std::uint32_t part_attempt_limit = 5;
};

// The value of an upload's control channel; any other non-zero value counts as pause.
enum class UploadControl : std::uint8_t { Run = 0, Pause = 1, Cancel = 2 };

// What is kept of one upload across restarts.
struct PersistedUpload {
  std::string upload_id;
  std::string version_id;
  std::optional<std::string> error;
  std::uint64_t sent_bytes = 0;
  std::uint64_t size = 0;
  UploadPhase phase = UploadPhase::Uploading;
  std::filesystem::path package_path;
  std::string sha256;  // 64 lower-case hexadecimal characters
  std::uint64_t part_size = 0;
  UploadRole role = UploadRole::Primary;
  bool operator==(const PersistedUpload&) const = default;
};

// One upload as the listener and the studio see it.
using core_types::UploadProgress;

// What the manager's snapshot lists for each upload it holds: the progress fields, the file name
// and the role, in this order. The snapshot step that builds one from an entry gives it the upload
// calls' name, `UploadSnapshotEntry`.
struct UploadView {
  UploadProgress progress;
  std::string file_name;
  UploadRole role = UploadRole::Primary;
  bool operator==(const UploadView&) const = default;
};
using UploadSnapshotEntry = UploadView;

using UploadListener = std::function<void(const UploadProgress&)>;

// Where the manager keeps its list; failures are the store's to log, never the manager's. The
// deletion is `remove` here, as `delete` is a word of the language.
class UploadStore {
 public:
  virtual ~UploadStore() = default;
  virtual void save(const PersistedUpload& upload) = 0;
  // The store's delete of a row; `delete` itself is a C++ keyword.
  virtual void remove(const std::string& upload_id) = 0;
  virtual std::vector<PersistedUpload> load_all() = 0;
};

// What a manager is built on besides its client and settings; tests replace the timer and clock.
struct UploadDeps {
  asio::any_io_executor tasks;                 // where upload tasks run
  UploadListener listener;                     // may be empty
  std::shared_ptr<UploadStore> store;          // may be null
  std::shared_ptr<platform::Sleeper> sleeper;  // retry and poll waits; the runtime's timer when null
  BandwidthLimiter::MonotonicClock monotonic;  // processing deadline and limiter; steady clock when empty
};

// The name a file is uploaded under: the path's last component (invalid UTF-8 replaced), or
// "package.qorv" when the path has none.
std::string upload_file_name(const std::filesystem::path& path);

class UploadManager : public std::enable_shared_from_this<UploadManager> {
 public:
  using ControlSender = platform::WatchSender<std::uint8_t>;
  using ControlReceiver = platform::WatchReceiver<std::uint8_t>;

  // Builds the manager and restores the saved uploads: running ones come back paused. Nothing is
  // saved, told or started. (`create`, as `new` is a word of the language.)
  static std::shared_ptr<UploadManager> create(ApiClient client, UploadConfig config, UploadDeps deps);
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  // Starts a new task for the upload; an earlier task can no longer be signalled and no longer
  // writes its outcome. Nothing happens for an unknown id.
  void start_task(const std::string& upload_id, std::optional<UploadStartResponse> start);
  // Whether a running task received the value.
  bool signal_task(const std::string& upload_id, UploadControl value);
  // Whether the upload has a task that has not recorded its outcome yet.
  bool task_running(const std::string& upload_id) const;

  // One upload's progress, or NotFound "upload".
  core_types::CoreResult<UploadProgress> get(const std::string& upload_id) const;
  // `get` under the name the publishing steps call it by.
  core_types::CoreResult<UploadProgress> progress(const std::string& upload_id) const { return get(upload_id); }
  std::vector<UploadView> snapshot() const;
  // Every upload of the same version as this one (itself included), sorted; empty for an unknown id.
  std::vector<std::string> ids_for_version(const std::string& upload_id) const;

  core_types::CoreResult<void> pause(const std::string& upload_id);
  core_types::CoreResult<void> resume(const std::string& upload_id);
  core_types::CoreResult<void> cancel(const std::string& upload_id);
  // Cancels every upload of the version, then forgets them and deletes their rows.
  void discard_version(const std::string& version_id);

  // Entry updates: change, save (or delete when done), tell the listener. None for an unknown id.
  std::optional<UploadProgress> set_sent_bytes(const std::string& upload_id, std::uint64_t bytes);
  std::optional<UploadProgress> set_sent_bytes_processing(const std::string& upload_id, std::uint64_t bytes);
  std::optional<UploadProgress> republish_entry(const std::string& upload_id);

  // Stops every running upload task as a pause would (nothing is sent to the service, and the
  // stored row keeps the upload, which comes back paused at the next start) and starts no task
  // from then on, so that no task is left waiting for its control, holding the manager, when the
  // runtime stops. The tasks end on their own strands shortly after. Call it before the runtime
  // stops.
  void close();

  const ApiClient& client() const { return client_; }
  const UploadConfig& config() const { return config_; }
  const UploadDeps& deps() const { return deps_; }
  const std::shared_ptr<BandwidthLimiter>& limiter() const { return limiter_; }

  // Puts a freshly registered upload into the list (replacing one of the same id); not published.
  void insert_registered(PersistedUpload upload);
  // Changes the upload under the lock, then publishes it. None for an unknown id.
  std::optional<UploadProgress> update(const std::string& upload_id,
                                       const std::function<void(PersistedUpload&)>& change);
  // The upload's fields as they stand, or none.
  std::optional<PersistedUpload> entry(const std::string& upload_id) const;
  // Whether the upload's file is known to be the one it was registered with: true for an upload
  // registered in this run, false for one restored from the store until its file was checked
  // (which mark_file_checked records); false for an unknown id.
  bool file_checked(const std::string& upload_id) const;
  void mark_file_checked(const std::string& upload_id);
  // Records a finished task's outcome when `ticket` is still the upload's newest task, then
  // saves and tells the (possibly unchanged) upload.
  void finish_task(const std::string& upload_id, std::uint64_t ticket,
                   const std::function<void(PersistedUpload&)>& outcome);

 private:
  // The manager's record of one upload: what is kept of it, the sending end of its task's control
  // channel while the task runs, and the number of its newest task (0 after registration and after a restart).
  struct UploadEntry {
    PersistedUpload upload;
    std::optional<ControlSender> control;
    std::uint64_t ticket = 0;
    bool file_checked = true;  // false for an upload read back from the store (file_checked())
  };
  UploadManager(ApiClient client, UploadConfig config, UploadDeps deps);
  void restore();
  void publish(const PersistedUpload& upload, const UploadProgress& progress);
  // One upload of discard_version: cancelled, forgotten, its row deleted; nothing for an unknown id.
  void discard(const std::string& upload_id);

  ApiClient client_;
  UploadConfig config_;
  UploadDeps deps_;
  std::shared_ptr<BandwidthLimiter> limiter_;
  mutable std::mutex mutex_;
  // Serialises the stored rows' writes with the removal of a discarded upload. Progress is saved
  // after `mutex_` is let go; without this a transfer's late save could put back the row of an
  // upload that was just discarded, or write an older state over a newer one. Taken before
  // `mutex_`, never while holding it.
  std::mutex rows_mutex_;
  std::unordered_map<std::string, UploadEntry> entries_;
  bool closed_ = false;
};

UploadProgress upload_progress_of(const PersistedUpload& upload);

// Registers one file of a version and starts its upload; blocks until the service has answered
// the start request. For a worker of the blocking pool, never a runtime task thread.
core_types::CoreResult<std::string> prepare_package_upload(const std::shared_ptr<UploadManager>& manager,
                                                     const std::string& version_id,
                                                     const std::filesystem::path& path,
                                                     const archive::PackageHashes& hashes, UploadRole role);

// Waits for the first control value other than run; never completes once the sender is gone.
asio::awaitable<UploadControl> wait_for_control(platform::WatchReceiver<std::uint8_t>& control);
// Asks the service to drop an upload; a failure is only a warning.
asio::awaitable<void> abort_upload_on_server(ApiClient client, std::string upload_id);

}  // namespace qv::net
