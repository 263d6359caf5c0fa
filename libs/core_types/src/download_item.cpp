#include "qv/core_types/download_item.hpp"

#include <array>

#include "qv/core_types/ui_json.hpp"

namespace qv::core_types {
namespace {
constexpr std::array<std::string_view, 8> kStateNames = {"queued", "downloading", "paused", "verifying",
                                                         "installing", "done",     "failed", "cancelled"};
}

std::string_view download_state_text(DownloadState state) { return kStateNames.at(static_cast<std::size_t>(state)); }

std::string_view download_state_display_name(DownloadState state) {
  static constexpr std::array<std::string_view, 8> kDisplayNames{
      "Queued", "Downloading", "Paused", "Verifying", "Installing", "Done", "Failed", "Cancelled"};
  return kDisplayNames.at(static_cast<std::size_t>(state));
}

DownloadItem download_item_view(const DownloadRecord& download) {
  return DownloadItem{download.id,         download.mod_ref,   download.name,
                      download.version.to_string(), download.thumbnail_url, download.size_bytes,
                      download.received_bytes, download.state,  download.speed_bps,
                      download.error,      download.created_at};
}

void write_download_item_json(const DownloadItem& item, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", item.id);
  manifest::manifest_json_write_string_field(object, "ref", item.mod_ref.to_string());
  manifest::manifest_json_write_string_field(object, "name", item.name);
  manifest::manifest_json_write_string_field(object, "version", item.version);
  manifest::manifest_json_write_nullable_field(object, "thumbnailUrl", item.thumbnail_url);
  write_json_u64_field(object, "sizeBytes", item.size_bytes);
  write_json_u64_field(object, "receivedBytes", item.received_bytes);
  manifest::manifest_json_write_string_field(object, "state", download_state_text(item.state));
  write_json_opt_u64_field(object, "speedBps", item.speed_bps);
  manifest::manifest_json_write_nullable_field(object, "error", item.error);
  ui_json_write_time_field(object, "createdAt", item.created_at);
  object.close();
}

void write_download_items_json(const std::vector<DownloadItem>& items, std::string& out) {
  ui_json_write_list(items, out, write_download_item_json);
}

}  // namespace qv::core_types
