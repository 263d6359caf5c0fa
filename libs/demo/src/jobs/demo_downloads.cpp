// The demo's download queue as the page sees it, and queuing new downloads.
#include <algorithm>

#include "qv/backend/shared/random_id.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"

namespace qv::demo {

namespace {

constexpr std::uint64_t kDemoSpeedSpread = 18'874'368;
constexpr std::uint64_t kDemoSpeedFloor = 6'291'456;

// The queue entry as the page lists it: a copy without what only the demo's progress reads.
core_types::DownloadItem download_item_of(const DemoDownload& download) {
  core_types::DownloadItem item;
  item.id = download.id;
  item.ref = download.ref;
  item.name = download.name;
  item.version = download.version;
  item.thumbnail_url = download.thumbnail_url;
  item.size_bytes = download.size_bytes;
  item.received_bytes = download.received_bytes;
  item.state = download.state;
  item.speed_bps = download.speed_bps;
  item.error = download.error;
  item.created_at = download.created_at;
  return item;
}

}  // namespace

std::uint64_t demo_download_base_speed(std::string_view id) {
  return fnv1a64(id) % kDemoSpeedSpread + kDemoSpeedFloor;
}

std::vector<core_types::DownloadItem> DemoState::download_items() const {
  std::vector<const DemoDownload*> order;
  order.reserve(downloads.size());
  for (const auto& download : downloads) order.push_back(&download);
  // Newest first (the RFC 3339 texts compare in time order), then by id.
  std::ranges::stable_sort(order, [](const DemoDownload* a, const DemoDownload* b) {
    if (a->created_at != b->created_at) return a->created_at > b->created_at;
    return a->id < b->id;
  });
  std::vector<core_types::DownloadItem> items;
  items.reserve(order.size());
  for (const auto* download : order) items.push_back(download_item_of(*download));
  return items;
}

std::vector<std::string> DemoBackend::queue_downloads(
    std::vector<std::pair<DemoCatalogMod, DownloadCompletion>> mods) const {
  std::vector<std::string> ids;
  ids.reserve(mods.size());
  const std::string now = demo_now_text();
  {
    auto locked = lock_state();
    for (auto& [mod, completion] : mods) {
      DemoDownload download;
      download.id = backend::random_uuid("dl");
      download.baseSpeed = demo_download_base_speed(download.id);
      download.ref = mod.mod.ref;
      download.name = mod.mod.name;
      download.version = mod.mod.version;
      download.thumbnail_url = mod.mod.thumbnail_url;
      download.size_bytes = std::max<std::uint64_t>(mod.mod.size_bytes, 1);
      download.created_at = now;
      download.state = core_types::DownloadState::Queued;
      download.completion = std::move(completion);
      ids.push_back(download.id);
      locked->downloads.push_back(std::move(download));
    }
  }
  emit_downloads_changed();
  return ids;
}

void DemoBackend::emit_downloads_changed() const {
  std::vector<core_types::DownloadItem> items;
  {
    auto locked = lock_state();
    items = locked->download_items();
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_downloads_changed(items); });
}

}  // namespace qv::demo
