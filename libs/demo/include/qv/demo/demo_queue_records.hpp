#pragma once
// The demo's download queue entries and creator uploads.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_mod.hpp"

namespace qv::demo {

// What a finished download does to the library: its three variants.
namespace download_completion {
struct Install {
  DemoMod mod;  // joins the library, enabled in the active profile
  friend bool operator==(const Install&, const Install&) = default;
};
struct InstallDisabled {
  DemoMod mod;  // joins the library, enabled nowhere (unless it was installed already)
  friend bool operator==(const InstallDisabled&, const InstallDisabled&) = default;
};
struct Update {
  std::string ref;
  std::string version;
  friend bool operator==(const Update&, const Update&) = default;
};
}  // namespace download_completion
using DownloadCompletion =
    std::variant<download_completion::Install, download_completion::InstallDisabled, download_completion::Update>;

// One entry of the download queue: the page's download item plus the demo's own progress.
struct DemoDownload {
  std::string id;
  std::string ref;
  std::string name;
  std::string version;
  std::optional<std::string> thumbnail_url;
  std::uint64_t size_bytes = 1;
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> speed_bps;  // only while downloading
  std::optional<std::string> error;
  std::string created_at;
  core_types::DownloadState state = core_types::DownloadState::Queued;
  std::optional<DownloadCompletion> completion;  // taken when the download is done
  std::uint64_t baseSpeed = 0;                  // bytes per second, fixed when queued
  std::uint32_t ticks = 0;                       // ticks in the current verifying or installing state
  friend bool operator==(const DemoDownload&, const DemoDownload&) = default;
};

// One creator upload in progress. Each tick of the background loop, the first one after its
// creation included, sends a tick's worth of its bytes.
struct DemoUpload {
  backend::UploadState upload;
  std::string projectId;
  std::uint64_t bytesPerSecond = 0;  // the simulated speed, fixed when the upload is created
  std::uint32_t phaseTicks = 0;      // ticks spent in the current completing or processing state

  // Where the demo state's records are listed, these two go by `speed` and `ticks`: the same fields.
  std::uint64_t& speed() { return bytesPerSecond; }
  std::uint64_t speed() const { return bytesPerSecond; }
  std::uint32_t& ticks() { return phaseTicks; }
  std::uint32_t ticks() const { return phaseTicks; }
};

}  // namespace qv::demo
