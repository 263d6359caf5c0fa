#include "qv/net/uploads/upload_manager.hpp"

#include <algorithm>
#include <array>


#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/uploads/upload_flow.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {

std::string_view upload_phase_text(UploadPhase phase) {
  static constexpr std::array<std::string_view, 6> texts{"uploading",  "paused", "completing",
                                                         "processing", "failed", "done"};
  return texts.at(static_cast<std::size_t>(phase));
}

std::string_view upload_phase_display_name(UploadPhase phase) {
  static constexpr std::array<std::string_view, 6> names{"Uploading",  "Paused", "Completing",
                                                         "Processing", "Failed", "Done"};
  return names.at(static_cast<std::size_t>(phase));
}

std::string upload_file_name(const std::filesystem::path& path) {
  // The last component, where a trailing separator or "." is no component of its own.
  std::filesystem::path last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name()) return "package.qorv";
  return platform::utf8_lossy(last.native());
}

UploadProgress upload_progress_of(const PersistedUpload& u) {
  return UploadProgress{u.upload_id, u.version_id, u.error, u.sent_bytes, u.size, u.phase};
}

UploadManager::UploadManager(ApiClient client, UploadConfig config, UploadDeps deps)
    : client_(std::move(client)), config_(std::move(config)), deps_(std::move(deps)) {
  if (!deps_.sleeper) deps_.sleeper = std::make_shared<platform::TimerSleeper>();
  if (!deps_.monotonic) deps_.monotonic = [] { return std::chrono::steady_clock::now(); };
  const auto limit = config_.bandwidth_limit && *config_.bandwidth_limit > 0 ? config_.bandwidth_limit : std::nullopt;
  limiter_ = std::make_shared<BandwidthLimiter>(limit, deps_.monotonic);
}

std::shared_ptr<UploadManager> UploadManager::create(ApiClient client, UploadConfig config, UploadDeps deps) {
  auto manager = std::shared_ptr<UploadManager>(new UploadManager(std::move(client), std::move(config), std::move(deps)));
  manager->restore();
  return manager;
}

void UploadManager::restore() {
  if (!deps_.store) return;
  auto saved = deps_.store->load_all();
  std::lock_guard lock(mutex_);
  for (auto& u : saved) {
    if (u.phase == UploadPhase::Uploading || u.phase == UploadPhase::Completing) u.phase = UploadPhase::Paused;
    auto id = u.upload_id;
    entries_.insert_or_assign(std::move(id), UploadEntry{std::move(u), std::nullopt, 0, false});
  }
}

void UploadManager::publish(const PersistedUpload& upload, const UploadProgress& progress) {
  if (deps_.store) {
    std::lock_guard saving(rows_mutex_);
    std::optional<PersistedUpload> current;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(upload.upload_id);
      if (it != entries_.end()) current = it->second.upload;
    }
    // The row always holds the latest state; a discarded or finished upload has none. Saving the
    // copy made under the lock would let two changes made at the same moment (a part's progress
    // and the task's outcome) reach the table in the other order: the older copy would land last,
    // and a finished upload's deleted row would come back, to be restored at the next start.
    if (!current || current->phase == UploadPhase::Done) {
      deps_.store->remove(upload.upload_id);
    } else {
      deps_.store->save(*current);
    }
  }
  if (deps_.listener) deps_.listener(progress);
}

void UploadManager::start_task(const std::string& upload_id, std::optional<UploadStartResponse> start) {
  auto [sender, receiver] = platform::make_watch_channel<std::uint8_t>(0);
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(upload_id);
    if (closed_ || it == entries_.end()) return;
    it->second.control.reset();
    it->second.control.emplace(std::move(sender));
    ticket = ++it->second.ticket;
  }
  // Each upload runs on a strand of its own, its part tasks with it, so that stopping them never
  // races their own progress.
  platform::spawn_detached(deps_.tasks, "upload",
                           run_upload_task(shared_from_this(), upload_id, std::move(start), std::move(receiver), ticket));
}

bool UploadManager::signal_task(const std::string& upload_id, UploadControl value) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(upload_id);
  if (it == entries_.end() || !it->second.control) return false;
  return it->second.control->send(static_cast<std::uint8_t>(value));
}

bool UploadManager::task_running(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(upload_id);
  return it != entries_.end() && it->second.control.has_value();
}

core_types::CoreResult<UploadProgress> UploadManager::get(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(upload_id);
  if (it == entries_.end()) return std::unexpected(core_types::CoreError::not_found("upload", upload_id));
  return upload_progress_of(it->second.upload);
}

std::optional<PersistedUpload> UploadManager::entry(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(upload_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.upload;
}

bool UploadManager::file_checked(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(upload_id);
  return it != entries_.end() && it->second.file_checked;
}

void UploadManager::mark_file_checked(const std::string& upload_id) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(upload_id); it != entries_.end()) it->second.file_checked = true;
}

std::vector<UploadView> UploadManager::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<UploadView> out;
  out.reserve(entries_.size());
  // The snapshot step, once per entry under the lock.
  for (const auto& [id, e] : entries_) {
    out.push_back(
        UploadSnapshotEntry{upload_progress_of(e.upload), upload_file_name(e.upload.package_path), e.upload.role});
  }
  return out;
}

std::vector<std::string> UploadManager::ids_for_version(const std::string& upload_id) const {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(upload_id);
    if (it == entries_.end()) return ids;
    const std::string version = it->second.upload.version_id;
    for (const auto& [id, e] : entries_) {
      if (e.upload.version_id == version) ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<UploadProgress> UploadManager::update(const std::string& upload_id,
                                                    const std::function<void(PersistedUpload&)>& change) {
  PersistedUpload copy;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(upload_id);
    if (it == entries_.end()) return std::nullopt;
    change(it->second.upload);
    copy = it->second.upload;
  }
  auto progress = upload_progress_of(copy);
  publish(copy, progress);
  return progress;
}

std::optional<UploadProgress> UploadManager::set_sent_bytes(const std::string& upload_id, std::uint64_t bytes) {
  return update(upload_id, [bytes](PersistedUpload& u) { u.sent_bytes = bytes; });
}

std::optional<UploadProgress> UploadManager::set_sent_bytes_processing(const std::string& upload_id,
                                                                       std::uint64_t bytes) {
  return update(upload_id, [bytes](PersistedUpload& u) {
    u.sent_bytes = bytes;
    u.phase = UploadPhase::Processing;
  });
}

std::optional<UploadProgress> UploadManager::republish_entry(const std::string& upload_id) {
  return update(upload_id, [](PersistedUpload&) {});
}

void UploadManager::insert_registered(PersistedUpload upload) {
  std::lock_guard lock(mutex_);
  auto id = upload.upload_id;
  entries_.insert_or_assign(std::move(id), UploadEntry{std::move(upload), std::nullopt, 0, true});
}

void UploadManager::finish_task(const std::string& upload_id, std::uint64_t ticket,
                                const std::function<void(PersistedUpload&)>& outcome) {
  PersistedUpload copy;
  std::optional<ControlSender> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(upload_id);
    if (it == entries_.end()) return;
    if (it->second.ticket == ticket) {
      dropped = std::move(it->second.control);
      it->second.control.reset();
      outcome(it->second.upload);
    }
    copy = it->second.upload;
  }
  publish(copy, upload_progress_of(copy));
}

void UploadManager::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [id, e] : entries_) {
    if (e.control) (void)e.control->send(static_cast<std::uint8_t>(UploadControl::Pause));
  }
}

core_types::CoreResult<void> UploadManager::pause(const std::string& upload_id) {
  auto current = get(upload_id);
  if (!current) return std::unexpected(std::move(current.error()));
  switch (current->phase) {
    case UploadPhase::Uploading:
    case UploadPhase::Completing:
      (void)signal_task(upload_id, UploadControl::Pause);
      return {};
    case UploadPhase::Paused:
      return {};
    default:
      return std::unexpected(
          core_types::CoreError::conflict(fmt::format("upload is {}", upload_phase_display_name(current->phase))));
  }
}

core_types::CoreResult<void> UploadManager::resume(const std::string& upload_id) {
  auto current = get(upload_id);
  if (!current) return std::unexpected(std::move(current.error()));
  switch (current->phase) {
    case UploadPhase::Paused:
    case UploadPhase::Failed:
      update(upload_id, [](PersistedUpload& u) {
        u.phase = UploadPhase::Uploading;
        u.error.reset();
      });
      start_task(upload_id, std::nullopt);
      return {};
    case UploadPhase::Done:
      return std::unexpected(core_types::CoreError::conflict("upload already finished"));
    default:
      return {};
  }
}

core_types::CoreResult<void> UploadManager::cancel(const std::string& upload_id) {
  auto current = get(upload_id);
  if (!current) return std::unexpected(std::move(current.error()));
  if (current->phase == UploadPhase::Processing || current->phase == UploadPhase::Done) return {};
  if (signal_task(upload_id, UploadControl::Cancel)) return {};
  platform::spawn_detached(deps_.tasks, "upload abort", abort_upload_on_server(client_, upload_id));
  update(upload_id, [](PersistedUpload& u) {
    u.phase = UploadPhase::Failed;
    u.error = "Upload cancelled";
  });
  return {};
}

void UploadManager::discard_version(const std::string& version_id) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, e] : entries_) {
      if (e.upload.version_id == version_id) ids.push_back(id);
    }
  }
  for (const auto& id : ids) discard(id);
}

void UploadManager::discard(const std::string& upload_id) {
  (void)cancel(upload_id);
  std::lock_guard saving(rows_mutex_);
  bool removed = false;
  std::optional<UploadEntry> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(upload_id);
    if (it != entries_.end()) {
      gone.emplace(std::move(it->second));
      entries_.erase(it);
      removed = true;
    }
  }
  if (removed && deps_.store) deps_.store->remove(upload_id);
}

asio::awaitable<UploadControl> wait_for_control(platform::WatchReceiver<std::uint8_t>& control) {
  const JobControl value = co_await wait_for_job_control(control);
  co_return value == JobControl::Cancel ? UploadControl::Cancel : UploadControl::Pause;
}

asio::awaitable<void> abort_upload_on_server(ApiClient client, std::string upload_id) {
  auto aborting = client.abort_upload(std::move(upload_id));
  auto done = co_await std::move(aborting);
  if (!done) platform::log_warn("qv_net::upload", "aborting the upload on the server failed", {{"error", done.error().message()}});
}

}  // namespace qv::net
