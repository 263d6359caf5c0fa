#pragma once
// One download of the download queue, and the record the UI shows of it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"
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

// The core's view of one download, made by download_item_view: the queue's entry copied, its
// version turned into text.
struct DownloadView {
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
  bool operator==(const DownloadView&) const = default;

  // An object under the page's eleven keys: "ref" as "owner/slug", "createdAt" in the UI's
  // RFC 3339 form, the three optional members as null when absent.
  json::JsonValue to_value() const;
};

DownloadView download_item_view(const DownloadRecord& download);

// One download as the page receives it: the view read back from its JSON value, so the texts are
// the view's written forms.
struct DownloadItem {
  std::string id;
  std::string ref;  // "owner/slug"
  std::string name;
  std::string version;
  std::optional<std::string> thumbnail_url;
  std::uint64_t size_bytes = 0;
  std::uint64_t received_bytes = 0;
  DownloadState state = DownloadState::Queued;
  std::optional<std::uint64_t> speed_bps;
  std::optional<std::string> error;
  std::string created_at;
  bool operator==(const DownloadItem&) const = default;

  // "thumbnailUrl", "speedBps" and "error" may be missing or null; the other eight are required;
  // other keys are skipped; a repeated key, a wrong type or an unknown state is refused.
  static json::Result<DownloadItem> deserialize(const json::JsonValue& value);
};

// The views written as one JSON array and read back as the page's records; one element that does
// not read fails the whole list.
json::Result<std::vector<DownloadItem>> download_items_from_views(const std::vector<DownloadView>& views);
// The views that read back as records, in order; one that does not is left out (the
// "downloads://changed" event sends the others).
std::vector<DownloadItem> readable_download_items(const std::vector<DownloadView>& views);

// {"id","ref","name","version","thumbnailUrl","sizeBytes","receivedBytes","state","speedBps",
// "error","createdAt"}, compact, keys in this order, absent values as null.
void write_download_item_json(const DownloadItem& item, std::string& out);
void write_download_items_json(const std::vector<DownloadItem>& items, std::string& out);

}  // namespace qv::core_types

template <>
struct qv::json::Vocabulary<qv::core_types::DownloadState> {
  static constexpr std::array<std::string_view, 8> names{"queued", "downloading", "paused",  "verifying",
                                                         "installing", "done",     "failed", "cancelled"};
};

template <>
struct qv::json::Record<qv::core_types::DownloadItem> {
  using R = qv::core_types::DownloadItem;
  static constexpr std::string_view name = "DownloadItem";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("version", &R::version),
      json::field("thumbnailUrl", &R::thumbnail_url),
      json::field("sizeBytes", &R::size_bytes),
      json::field("receivedBytes", &R::received_bytes),
      json::field("state", &R::state),
      json::field("speedBps", &R::speed_bps),
      json::field("error", &R::error),
      json::field("createdAt", &R::created_at),
  };
};
