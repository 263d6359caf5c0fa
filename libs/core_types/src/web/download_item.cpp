#include "qv/core_types/web/download_item.hpp"

#include <array>

#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core_types {

std::string_view download_state_text(DownloadState state) { return json::name_of(state); }

std::string_view download_state_display_name(DownloadState state) {
  static constexpr std::array<std::string_view, 8> kDisplayNames{
      "Queued", "Downloading", "Paused", "Verifying", "Installing", "Done", "Failed", "Cancelled"};
  return kDisplayNames.at(static_cast<std::size_t>(state));
}

DownloadView download_item_view(const DownloadRecord& download) {
  return DownloadView{download.id,         download.mod_ref,   download.name,
                      download.version.to_string(), download.thumbnail_url, download.size_bytes,
                      download.received_bytes, download.state,  download.speed_bps,
                      download.error,      download.created_at};
}

json::JsonValue DownloadView::to_value() const {
  json::Object object;
  put_json_str_field(object, "id", id);
  put_json_display_field(object, "ref", mod_ref);
  put_json_str_field(object, "name", name);
  put_json_str_field(object, "version", version);
  put_json_opt_str_field(object, "thumbnailUrl", thumbnail_url);
  put_json_u64_field(object, "sizeBytes", size_bytes);
  put_json_u64_field(object, "receivedBytes", received_bytes);
  put_json_str_field(object, "state", json::name_of(state));
  put_json_opt_u64_field(object, "speedBps", speed_bps);
  put_json_opt_str_field(object, "error", error);
  put_json_datetime_field(object, "createdAt", created_at);
  return json::JsonValue(std::move(object));
}

json::Result<DownloadItem> DownloadItem::deserialize(const json::JsonValue& value) { return json::from_value<DownloadItem>(value); }

json::Result<std::vector<DownloadItem>> download_items_from_views(const std::vector<DownloadView>& views) {
  json::Array list;
  list.reserve(views.size());
  for (const auto& view : views) list.push_back(view.to_value());
  return json::from_value<std::vector<DownloadItem>>(json::JsonValue(std::move(list)));
}

std::vector<DownloadItem> readable_download_items(const std::vector<DownloadView>& views) {
  std::vector<DownloadItem> items;
  items.reserve(views.size());
  for (const auto& view : views) {
    auto item = DownloadItem::deserialize(view.to_value());
    if (item) items.push_back(std::move(*item));
  }
  return items;
}

void write_download_item_json(const DownloadItem& item, std::string& out) {
  JsonTextObject object(out);
  write_json_str_field(object, "id", item.id);
  write_json_str_field(object, "ref", item.ref);
  write_json_str_field(object, "name", item.name);
  write_json_str_field(object, "version", item.version);
  write_json_key(object, "thumbnailUrl");
  write_json_opt_str(out, item.thumbnail_url);
  write_json_u64_field(object, "sizeBytes", item.size_bytes);
  write_json_u64_field(object, "receivedBytes", item.received_bytes);
  write_json_key(object, "state");
  json::write_string(json::name_of(item.state), out);
  write_json_opt_u64_field(object, "speedBps", item.speed_bps);
  write_json_key(object, "error");
  write_json_opt_str(out, item.error);
  write_json_str_field(object, "createdAt", item.created_at);
  object.close();
}

void write_download_items_json(const std::vector<DownloadItem>& items, std::string& out) {
  ui_json_write_list(items, out, write_download_item_json);
}

}  // namespace qv::core_types
