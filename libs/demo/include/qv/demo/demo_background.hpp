#pragma once
// The demo's one background loop: every 250 ms of demo time it starts queued downloads, moves
// running ones on, puts finished ones into the library, and plays creator uploads and the review
// of their versions forward. The loop holds the backend only weakly, so it ends at its first
// wake-up after the last handle is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

struct DemoShared;

// The speed of a new download: the FNV-1a hash of its id mod 18,874,368 plus 6,291,456 bytes/s.
std::uint64_t demo_download_base_speed(std::string_view id);

// What one tick changed, for the events sent after the lock is released.
struct DemoTickOutcome {
  std::optional<std::vector<core_types::DownloadItem>> downloads;  // the queue, when it changed
  std::string install_id;                                   // the active install, "" when none
  std::vector<std::string> installed_refs;                  // finished installs and updates
  std::vector<backend::UploadState> uploads;                // changed uploads
  std::vector<std::pair<std::string, backend::VersionStatus>> version_statuses;  // by version id
};

// One tick (`tick` counts from 1) over the state; the caller holds its lock.
DemoTickOutcome demo_tick(DemoState& state, std::uint64_t tick);

// Spreads the upload's sent bytes over its files, extra files first, and sets each file's state
// and error from the upload's.
void update_demo_upload_files(DemoUpload& upload);

// The loop itself, spawned once by `start_background`: the demo backend's background loop
// (background_loop, as the operation table and the upload and version operations call it, and
// the demo ticker `run_demo_ticker` of the studio's publish), which the upload and studio
// operations count on to move their records on.
asio::awaitable<void> demo_background_ticker(std::weak_ptr<DemoShared> weak);

}  // namespace qv::demo
