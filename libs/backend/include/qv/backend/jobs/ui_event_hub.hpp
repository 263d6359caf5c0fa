#pragma once
// The real backend's event sink for the core: turns each core event into the page's event, and
// publishes the download list when the download manager reports a change. The managers and the
// backend are held weakly, so the hub keeps none of them alive.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/core/core_events.hpp"
#include "qv/core/install/download_queue.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/core_types/web/upload_progress.hpp"

namespace qv::net {
class UploadManager;
}

namespace qv::backend {

// The entries as the page's records for "downloads://changed": an entry that does not read back
// is logged and left out, the others are sent.
std::vector<core_types::DownloadItem> download_event_items(const std::vector<core::DownloadEntry>& entries);

class UiEventHub final : public core::CoreEventSink {
 public:
  explicit UiEventHub(std::shared_ptr<UiEventSink> sink) : sink_(std::move(sink)) {}

  // Set once; later calls are ignored.
  void set_downloads(std::weak_ptr<core::DownloadQueue> downloads);
  // Set once; later calls are ignored.
  void set_uploads(std::weak_ptr<net::UploadManager> uploads);
  // Called after every "auth://state"; the hook holds the backend weakly. Set once.
  void set_auth_change_hook(std::function<void()> hook);

  void forward_core_event(core::CoreEvent event) override;
  // "downloads://changed" with every download that reads as the page's record; nothing while no
  // download manager is alive. Run for the core's downloads-changed event, the download manager's
  // change callback and the cache clearing's announcement of the downloads.
  void publish_downloads();
  // "studio://upload" with the changed upload's state; a state that cannot be built is logged as
  // "upload event: {}" and nothing is sent.
  void on_upload_event(const core_types::UploadProgress& progress);

 private:
  std::shared_ptr<UiEventSink> sink_;
  mutable std::mutex mutex_;  // guards the two cells, never held while emitting
  std::weak_ptr<core::DownloadQueue> downloads_;
  bool downloads_set_ = false;
  std::weak_ptr<net::UploadManager> uploads_;
  bool uploads_set_ = false;
  std::shared_ptr<const std::function<void()>> auth_hook_;
};

}  // namespace qv::backend
