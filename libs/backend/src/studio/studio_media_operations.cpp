#include "qv/backend/real_backend/real_backend.hpp"

// The gallery of a creator's project on the web API: adding an image (its bytes sent as they are,
// typed by their first bytes), removing one, and placing the images in a new order with a cover.
#include <fmt/format.h>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/studio/image_mime.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_media_files.hpp"
#include "qv/backend/studio/studio_media_preview.hpp"
#include "qv/backend/studio/studio_project_pages.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

// The service's answer to an uploaded image.
struct MediaUploaded {
  std::string id;
  std::string url;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::MediaUploaded> {
  using R = qv::backend::MediaUploaded;
  static constexpr std::string_view name = "MediaUploaded";
  static constexpr auto fields = std::tuple{json::field("id", &R::id), json::field("url", &R::url), json::field("width", &R::width),
                                            json::field("height", &R::height)};
};

namespace qv::backend {

namespace {

// How much of a refused upload's answer its error quotes.
constexpr std::size_t kUploadRefusalChars = 300;

std::string media_item_path(std::string_view project_segment, std::string_view media_segment) {
  return fmt::format("/v1/projects/{}/media/{}", project_segment, media_segment);
}

// The first `count` characters of a text (invalid UTF-8 shown as U+FFFD).
std::string first_chars(std::string_view text, std::size_t count) {
  const std::u32string all = platform::decode_code_points(text);
  return platform::from_utf32(std::u32string_view(all).substr(0, count));
}

// The image's bytes sent as the body of one POST with its own type and the bearer token, limited
// by stalls alone (an image takes as long as the line needs); sent once, without a renewal after
// a 401.
StudioTask<MediaUploaded> upload_media_bytes(net::ApiClient client, std::string path, std::string mime,
                                                  std::vector<std::uint8_t> bytes, std::optional<std::string> token) {
  auto url = client.api_url(path);
  if (!url) co_return std::unexpected(studio_net_failure(std::move(url.error())));
  platform::http::Request request = client.prepare_upload("POST", std::move(*url), token);
  request.headers.push_back(platform::http::Header{"Content-Type", std::move(mime), false});
  request.body.assign(bytes.begin(), bytes.end());
  auto sending = client.send_prepared(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  if (answer->status < 200 || answer->status > 299) {
    std::string quoted = first_chars(answer->text(), kUploadRefusalChars);
    // The platform error takes its code from the status as every refusal of the web API does
    // (AppError::from_core_error): a 401 here is NOT_SIGNED_IN, not API_ERROR.
    co_return std::unexpected(AppError::from_core_error(
        core_types::CoreError::platform(static_cast<std::uint16_t>(answer->status), std::move(quoted))));
  }
  auto uploaded = json::from_text<MediaUploaded>(answer->body);
  if (!uploaded) {
    co_return std::unexpected(
        AppError{ErrorCode::Internal, fmt::format("media upload response: {}", uploaded.error().to_string()), std::nullopt});
  }
  co_return std::move(*uploaded);
}

}  // namespace

AsyncResult<StudioMediaItem> RealBackend::studio_media_add(std::string project_id, std::string path) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  if (runtime() == nullptr) co_return std::unexpected(AppError{ErrorCode::Internal, "The app's runtime is not running.", std::nullopt});
  std::filesystem::path file(std::string(platform::trim(path)));
  auto reading = run_blocking(*runtime(), [file] { return media_upload_read_step(file); }, "reading the image");
  auto bytes = co_await std::move(reading);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  const auto mime = sniff_image_mime(*bytes);
  if (!mime) co_return std::unexpected(AppError{ErrorCode::Validation, "Use a PNG, JPEG, GIF or WebP image.", std::nullopt});
  const auto local_size = image_dimensions(*bytes);

  // The session's own token: offline without one is OFFLINE, not a sign-in to do again.
  auto wired = services();
  if (!wired) co_return std::unexpected(std::move(wired.error()));
  const std::shared_ptr<core::AuthService> auth = wired->get().auth;
  if (!auth) co_return std::unexpected(AppError::from_core_error(core_types::CoreError::not_signed_in()));
  auto asking = auth->access_token();
  auto token = co_await std::move(asking);
  if (!token) co_return std::unexpected(AppError::from_core_error(std::move(token.error())));

  auto uploading = upload_media_bytes(*client, "/v1/projects/" + *segment + "/media", std::string(*mime), std::move(*bytes),
                                      token->expose());
  auto uploaded = co_await std::move(uploading);
  if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));

  // The image as the gallery shows it, when the gallery lists it; else as the answer gives it.
  auto reading_gallery = fetch_project_media(*client, project_id);
  auto gallery = co_await std::move(reading_gallery);
  if (gallery) {
    for (auto& item : *gallery) {
      if (item.id == uploaded->id) co_return std::move(item);
    }
  }
  StudioMediaItem item;
  item.id = std::move(uploaded->id);
  item.url = std::move(uploaded->url);
  item.width = uploaded->width ? uploaded->width : (local_size ? std::optional(local_size->first) : std::nullopt);
  item.height = uploaded->height ? uploaded->height : (local_size ? std::optional(local_size->second) : std::nullopt);
  co_return item;
}

AsyncResult<void> RealBackend::studio_media_remove(std::string project_id, std::string media_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto media_segment = studio_id_segment(media_id, "media");
  if (!media_segment) co_return std::unexpected(std::move(media_segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = client->send("DELETE", media_item_path(*segment, *media_segment), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

AsyncResult<std::vector<StudioMediaItem>> RealBackend::studio_media_arrange(std::string project_id, std::vector<std::string> order,
                                                                            std::optional<std::string> featured) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  if (auto checked = check_featured_image(order, featured); !checked) co_return std::unexpected(std::move(checked.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));

  auto reading = fetch_project_media(*client, project_id);
  auto gallery = co_await std::move(reading);
  if (!gallery) co_return std::unexpected(std::move(gallery.error()));
  std::vector<std::string> media_segments;
  media_segments.reserve(order.size());
  for (const auto& id : order) {
    bool listed = false;
    for (const auto& item : *gallery) listed = listed || item.id == id;
    if (!listed) {
      co_return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("Image {} isn't in this project's gallery.", id), std::nullopt});
    }
    auto media_segment = studio_id_segment(id, "media");
    if (!media_segment) co_return std::unexpected(std::move(media_segment.error()));
    media_segments.push_back(std::move(*media_segment));
  }

  // One image after the other; a failure stops here and what was placed stays placed.
  for (std::size_t i = 0; i < order.size(); ++i) {
    json::Object body;
    body.insert_or_assign("position", static_cast<std::uint64_t>(i));
    if (featured) {
      const bool cover = order[i] == *featured;
      body.insert_or_assign("featured", cover);
      if (cover) body.insert_or_assign("thumbnail", true);
    }
    auto placing = client->send_json("PATCH", media_item_path(*segment, media_segments[i]), json::JsonValue(std::move(body)), true);
    auto placed = co_await std::move(placing);
    if (!placed) co_return std::unexpected(studio_net_failure(std::move(placed.error())));
  }
  auto rereading = fetch_project_media(*client, project_id);
  co_return co_await std::move(rereading);
}

}  // namespace qv::backend
