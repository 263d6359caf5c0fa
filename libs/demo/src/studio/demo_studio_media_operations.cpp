// The demo studio's image gallery: adding a picked image, removing one, and putting the gallery in
// a new order with one image as the cover. Images stay in memory as data URLs; nothing is uploaded
// or copied. The cover's url is the project's thumbnail. No operation raises an event.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/backend/studio/studio_media_files.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_blocking.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/unicode.hpp"
#include "demo_studio_projects.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using backend::StudioMediaItem;

namespace {

constexpr std::size_t kDemoGalleryLimit = 20;

// The thumbnail follows the first image marked as the cover; none clears it.
void gallery_thumbnail_from_cover(backend::StudioProject& project) {
  auto cover = std::ranges::find_if(project.media, [](const StudioMediaItem& item) { return item.featured; });
  project.thumbnail_url = cover == project.media.end() ? std::nullopt : std::optional<std::string>(cover->url);
}

std::expected<void, backend::AppError> check_gallery_room(const backend::StudioProject& project) {
  if (project.media.size() < kDemoGalleryLimit) return {};
  return std::unexpected(
      demo_error(ErrorCode::Validation, fmt::format("A project can have at most {} images.", kDemoGalleryLimit)));
}

// "med_" and 12 hexadecimal digits of the hash of "{project id}#m_{random UUID}".
std::string new_gallery_media_id(std::string_view project_id) {
  return "med_" + hash12(fmt::format("{}#{}", project_id, backend::random_uuid("m")));
}

}  // namespace

AsyncResult<StudioMediaItem> DemoBackend::studio_media_add(std::string project_id, std::string path) {
  if (auto creator = require_creator(); !creator) co_return std::unexpected(std::move(creator.error()));
  {
    auto locked = lock_state();
    auto project = require_studio_project(*locked, project_id);
    if (!project) co_return std::unexpected(std::move(project.error()));
    if (auto room = check_gallery_room(**project); !room) co_return std::unexpected(std::move(room.error()));
  }
  const std::filesystem::path file(std::string(platform::trim(path)));
  auto reading = run_demo_file_work<DemoImage>(*this, [file] { return demo_read_media_image(file); });
  auto image = co_await std::move(reading);
  if (!image) co_return std::unexpected(std::move(image.error()));

  StudioMediaItem item;
  if (const auto size = backend::image_dimensions(image->bytes)) {
    item.width = size->first;
    item.height = size->second;
  }
  item.url = fmt::format("data:{};base64,{}", image->mime, platform::base64_encode(image->bytes));

  auto locked = lock_state();
  auto project = require_studio_project(*locked, project_id);
  if (!project) co_return std::unexpected(std::move(project.error()));
  backend::StudioProject& target = **project;
  // The gallery was counted before the read and is not counted again.
  item.id = new_gallery_media_id(target.id);
  item.featured = target.media.empty();
  if (item.featured) target.thumbnail_url = item.url;
  target.media.push_back(item);
  target.updated_at = demo_now_text();
  co_return item;
}

AsyncResult<void> DemoBackend::studio_media_remove(std::string project_id, std::string media_id) {
  if (auto creator = require_creator(); !creator) co_return std::unexpected(std::move(creator.error()));
  auto locked = lock_state();
  auto project = require_studio_project(*locked, project_id);
  if (!project) co_return std::unexpected(std::move(project.error()));
  backend::StudioProject& target = **project;
  auto found = std::ranges::find(target.media, media_id, &StudioMediaItem::id);
  if (found == target.media.end()) co_return std::unexpected(demo_error(ErrorCode::NotFound, "Image not found."));
  const bool was_cover = found->featured;
  target.media.erase(found);
  if (was_cover && !target.media.empty()) target.media.front().featured = true;
  gallery_thumbnail_from_cover(target);
  target.updated_at = demo_now_text();
  co_return std::expected<void, AppError>{};
}

AsyncResult<std::vector<StudioMediaItem>> DemoBackend::studio_media_arrange(std::string project_id,
                                                                            std::vector<std::string> order,
                                                                            std::optional<std::string> featured) {
  if (auto creator = require_creator(); !creator) co_return std::unexpected(std::move(creator.error()));
  auto locked = lock_state();
  auto project = require_studio_project(*locked, project_id);
  if (!project) co_return std::unexpected(std::move(project.error()));
  backend::StudioProject& target = **project;

  std::vector<std::string> wanted = order;
  std::vector<std::string> present;
  present.reserve(target.media.size());
  for (const auto& item : target.media) present.push_back(item.id);
  std::ranges::sort(wanted);
  std::ranges::sort(present);
  if (wanted != present) {
    co_return std::unexpected(
        demo_error(ErrorCode::Validation, "The order must list every image of the project exactly once."));
  }
  if (featured && std::ranges::find(order, *featured) == order.end()) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "The cover must be one of the project's images."));
  }

  // Every position is found before any image moves.
  std::vector<std::size_t> positions;
  positions.reserve(order.size());
  for (const auto& id : order) {
    positions.push_back(static_cast<std::size_t>(std::ranges::find(target.media, id, &StudioMediaItem::id) - target.media.begin()));
  }
  std::vector<StudioMediaItem> arranged;
  arranged.reserve(order.size());
  for (const std::size_t position : positions) {
    arranged.push_back(std::move(target.media[position]));
    arranged.back().featured = featured && *featured == arranged.back().id;
  }
  target.media = std::move(arranged);
  gallery_thumbnail_from_cover(target);
  target.updated_at = demo_now_text();
  co_return target.media;
}

}  // namespace qv::demo
