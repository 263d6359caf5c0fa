#pragma once
// One download of the download queue, and the record the UI shows of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/mod_ref.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

enum class DownloadState : std::uint8_t { Queued, Downloading, Paused, Verifying, Installing, Done, Failed, Cancelled };

// "queued", "downloading", "paused", "verifying", "installing", "done", "failed", "cancelled".
std::string_view download_state_text(DownloadState state);

// What the download queue knows of one download.
struct DownloadRecord {
  std::string id;
  manifest::RefParts mod_ref;
  std::string name;
  platform::Version version;
  std::optional<std::string> thumbnail_url;
  std::uint64_t size_bytes = 0;
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> speed_bps;  // none until the queue has measured it
  std::optional<std::string> error;
  platform::TimePoint created_at{};
  DownloadState state = DownloadState::Queued;
  std::string version_id;                          // the web service's id of the version
  std::optional<std::filesystem::path> file_path;  // the finished file; only when done
  bool operator==(const DownloadRecord&) const = default;
};

// Unfinished: queued, downloading, paused or verifying.
inline bool download_unfinished(DownloadState state) { return static_cast<std::uint8_t>(state) < 4; }
// Finished: done, failed or cancelled.
inline bool download_finished(DownloadState state) { return static_cast<std::uint8_t>(state) >= 5; }
// "Queued", "Downloading", ... : the name the queue's messages use.
std::string_view download_state_display_name(DownloadState state);

struct DownloadItem {
  std::string id;
  manifest::RefParts mod_ref;
  std::string name;
  std::string version;  // the semantic version's text
  std::optional<std::string> thumbnail_url;
  std::uint64_t size_bytes = 0;
  std::uint64_t received_bytes = 0;
  DownloadState state = DownloadState::Queued;
  std::optional<std::uint64_t> speed_bps;
  std::optional<std::string> error;
  platform::TimePoint created_at{};
  bool operator==(const DownloadItem&) const = default;
};

DownloadItem download_item_view(const DownloadRecord& download);

// {"id","ref","name","version","thumbnailUrl","sizeBytes","receivedBytes","state","speedBps",
// "error","createdAt"}, compact, keys in this order, absent values as null.
void write_download_item_json(const DownloadItem& item, std::string& out);
void write_download_items_json(const std::vector<DownloadItem>& items, std::string& out);

}  // namespace qv::core_types
