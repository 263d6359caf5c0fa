#pragma once
// Every event a demo backend sends, recorded in order, and a wait for the one a test expects: the
// timing tests run the demo with a tiny delay scale and wait on events, never on fixed sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo::testing {

struct LibraryChanged {
  std::string install_id;
  std::vector<std::string> refs;
};
struct DownloadsChanged {
  std::vector<core_types::DownloadItem> items;
};
struct VersionStatusChanged {
  std::string version_id;
  backend::VersionStatus status;
};
using DemoEvent = std::variant<backend::AuthState, backend::GameState, LibraryChanged, DownloadsChanged,
                               backend::UploadState, VersionStatusChanged, backend::JobProgress, backend::JobFinished>;

class DemoEventLog final : public backend::UiEventSink {
 public:
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override {
    add(LibraryChanged{std::string(install_id), std::move(refs)});
  }
  void emit_game_state(const backend::GameState& state) override { add(state); }
  void emit_auth_state(const backend::AuthState& state) override { add(state); }
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) override { add(DownloadsChanged{items}); }
  void emit_upload_state(const backend::UploadState& state) override { add(state); }
  void emit_studio_version_status(std::string_view version_id, const backend::VersionStatus& status) override {
    add(VersionStatusChanged{std::string(version_id), status});
  }
  void emit_job_progress(const backend::JobProgress& progress) override { add(progress); }
  void emit_job_finished(const backend::JobFinished& finished) override { add(finished); }

  std::vector<DemoEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The events of one kind, in order.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& event : events()) {
      if (const auto* e = std::get_if<T>(&event)) out.push_back(*e);
    }
    return out;
  }

  // Waits until `ready` holds over the events so far (it is called with the log locked, so it must
  // look only at the events it is given) (at most a generous guard time, so a fault
  // fails the test instead of hanging it); answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<DemoEvent>&)>& ready,
                std::chrono::milliseconds guard = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return ready(events_); });
  }

  // Waits for the finished event of the job.
  std::optional<backend::JobFinished> wait_finished(const std::string& job_id) const {
    std::optional<backend::JobFinished> out;
    wait_for([&](const std::vector<DemoEvent>& events) {
      for (const auto& event : events) {
        const auto* finished = std::get_if<backend::JobFinished>(&event);
        if (finished != nullptr && finished->job_id == job_id) {
          out = *finished;
          return true;
        }
      }
      return false;
    });
    return out;
  }

  // The progress events of one job.
  std::vector<backend::JobProgress> progress_of(const std::string& job_id) const {
    std::vector<backend::JobProgress> out;
    for (auto& progress : all<backend::JobProgress>()) {
      if (progress.job_id == job_id) out.push_back(std::move(progress));
    }
    return out;
  }

  template <class T>
  std::size_t count() const {
    return all<T>().size();
  }

 private:
  void add(DemoEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DemoEvent> events_;
};

}  // namespace qv::demo::testing
