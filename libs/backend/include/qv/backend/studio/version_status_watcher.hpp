#pragma once
// After a studio publish: follows the published version through upload, processing, scanning and
// review and passes every new status to the page as "studio://version-status", until the version
// reaches review or a later state, falls back to draft, or 30 minutes have passed. It prefers the
// version's event stream and polls the status after stream failures (after the second one for
// good). Received stream bytes it has not read yet are held to 1 MiB: past that the transfer waits
// until it has caught up. A stream line longer than 1 MiB is dropped by the event-stream reader.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kVersionWatchLimit{1'800};
inline constexpr std::chrono::seconds kVersionStreamStall{30};
inline constexpr std::chrono::seconds kVersionStreamRequestLimit{360};
inline constexpr std::chrono::seconds kVersionPollPause{4};
inline constexpr std::chrono::seconds kVersionPollPauseCap{30};
inline constexpr std::chrono::seconds kVersionStreamLongEnough{10};

// Sends one status of a version to the page.
using VersionStatusEmitter = std::function<void(std::string_view version_id, const VersionStatus& status)>;

// The page's "studio://version-status" through the backend's event sink (nothing without one).
VersionStatusEmitter page_version_status_emitter(std::shared_ptr<UiEventSink> events);

// What the watcher passed on so far.
struct VersionStatusWatch {
  std::optional<json::JsonValue> last;
  bool seen_other_than_draft = false;
};

// Passes one status value on; true when watching ends. A value equal to the last one is dropped; a
// value that is no version status ends watching without an event; otherwise the event is sent and
// watching ends at in_review, changes_requested, published, rejected or yanked, or at draft after
// another state.
bool publish_version_status(VersionStatusWatch& watch, const VersionStatusEmitter& emit, std::string_view version_id,
                            const json::JsonValue& value);

// The watcher of a published version (which the publish road calls watch_version_status).
asio::awaitable<void> run_version_status_watcher(std::string version_id, net::ApiClient client,
                                                 VersionStatusEmitter emit, TaskClock clock = {});

// Starts the watcher detached on a strand of `executor`'s pool, for the publish road; nobody waits
// for it.
void spawn_upload_task(const asio::any_io_executor& executor, std::string version_id, net::ApiClient client,
                                  VersionStatusEmitter emit);

}  // namespace qv::backend
