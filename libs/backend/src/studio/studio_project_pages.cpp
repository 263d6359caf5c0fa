#include "qv/backend/studio/studio_project_pages.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

// Ends one branch of the page's pair of reads when it fails, so that the other is cancelled; the
// first failure is kept (both branches run on one strand).
struct PageBranchFailed {};

template <class T>
asio::awaitable<T> page_branch_or_throw(StudioTask<T> task, std::shared_ptr<std::optional<AppError>> first) {
  auto result = co_await std::move(task);
  if (!result) {
    if (!*first) *first = std::move(result.error());
    throw PageBranchFailed{};
  }
  co_return std::move(*result);
}

// The gallery reply: a bare array of entries, or {"items": [...]}.
std::expected<std::vector<ProjectMediaItem>, json::Error> read_media_body(std::string_view body) {
  const std::string_view start = platform::trim_start(body);
  if (!start.empty() && start.front() == '[') return json::from_text<std::vector<ProjectMediaItem>>(body);
  auto listed = json::from_text<net::Items<ProjectMediaItem>>(body);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return std::move(listed->items);
}

using PageParts = std::tuple<std::vector<VersionDraft>, std::vector<StudioMediaItem>>;

asio::awaitable<PageParts> read_page_parts(net::ApiClient client, std::string project_id,
                                           std::shared_ptr<std::optional<AppError>> first) {
  using namespace asio::experimental::awaitable_operators;
  auto versions = page_branch_or_throw(fetch_project_versions(client, project_id), first);
  auto media = page_branch_or_throw(fetch_project_media(client, project_id), first);
  co_return co_await (std::move(versions) && std::move(media));
}

}  // namespace

AppError studio_net_failure(net::NetError error) {
  return AppError::from_core_error(net::core_error_from_net(std::move(error)));
}

std::expected<net::ApiClient, AppError> studio_api_client(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& w = wired->get();
  if (!w.platform) return std::unexpected(AppError{ErrorCode::Internal, "The web API client is not running.", std::nullopt});
  return w.platform->client();
}

StudioTask<std::vector<VersionDraft>> fetch_project_versions(net::ApiClient client, std::string project_id) {
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto sending = client.send("GET", "/v1/projects/" + *segment + "/versions", true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  auto page = net::decode_record_body<VersionDraftPage>(*answer);
  if (!page) co_return std::unexpected(studio_net_failure(std::move(page.error())));
  co_return std::move(page->items);
}

StudioTask<std::vector<StudioMediaItem>> fetch_project_media(net::ApiClient client, std::string project_id) {
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto sending = client.send("GET", "/v1/projects/" + *segment + "/media", true);
  auto answer = co_await std::move(sending);
  if (!answer) {
    const auto* api = answer.error().get_if<net::net_error::Api>();
    if (api != nullptr && api->status == 404) co_return std::vector<StudioMediaItem>{};
    co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  }
  auto items = read_media_body(answer->body);
  if (!items) {
    co_return std::unexpected(studio_net_failure(net::NetError::unexpected_response(answer->url, items.error().to_string())));
  }
  co_return studio_media_from_web(std::move(*items));
}

StudioTask<StudioProject> assemble_project_page(net::ApiClient client, CreatorProject project) {
  auto first = std::make_shared<std::optional<AppError>>();
  auto executor = co_await asio::this_coro::executor;
  // A child on this task's strand, where the two reads race.
  auto reading = asio::co_spawn(executor, read_page_parts(client, project.id, first),
                                asio::experimental::as_tuple(asio::use_awaitable));
  auto [failure, parts] = co_await std::move(reading);
  if (*first) co_return std::unexpected(std::move(**first));
  if (failure) {
    co_return std::unexpected(AppError{ErrorCode::Internal, "the project page's reads ended abnormally", std::nullopt});
  }
  std::vector<StudioVersion> versions;
  auto& drafts = std::get<0>(parts);
  versions.reserve(drafts.size());
  for (auto& draft : drafts) versions.push_back(version_draft_view(std::move(draft)));
  co_return studio_project_from_web(std::move(project), std::move(std::get<1>(parts)), std::move(versions));
}

}  // namespace qv::backend
