#pragma once
// The social requests of the web API (every one needs a signed-in user) and the platform
// operation that carries the core's social actions over them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/social_records.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {

// The answer to a compatibility report: the votes on the build after it.
struct CompatReportResult {
  std::string build;
  std::uint32_t votes_up = 0;
  std::uint32_t votes_down = 0;
  bool operator==(const CompatReportResult&) const = default;
};

template <class T>
using NetTask = asio::awaitable<std::expected<T, NetError>>;

// PUT "/v1/mods/{owner}/{slug}/rating" {"stars","versionId"}; the answer must be JSON.
NetTask<json::JsonValue> rate_mod(ApiClient client, std::string owner, std::string slug, std::uint8_t stars,
                              std::string version_id);
// DELETE "/v1/mods/{owner}/{slug}/rating".
NetTask<void> clear_rating(ApiClient client, std::string owner, std::string slug);
// POST (on) or DELETE (off) "/v1/follow" {"targetKind","target"}.
NetTask<void> set_follow(ApiClient client, std::string kind, std::string target, bool on);
// POST "/v1/mods/{owner}/{slug}/comments" {"bodyMd"[,"parentId"]}: the new comment's id.
NetTask<std::string> post_comment(ApiClient client, std::string owner, std::string slug, std::string body,
                                  std::optional<std::string> parent_id);
// PUT "/v1/comments/{id}/pin" {"pinned"}.
NetTask<void> pin_comment(ApiClient client, std::string comment_id, bool pinned);
// POST "/v1/reports" {"subjectKind","subjectId","reason"[,"details"]}.
NetTask<void> report_content(ApiClient client, std::string kind, std::string subject_id, std::string reason,
                             std::optional<std::string> details);
// POST "/v1/versions/{id}/compat-reports" {"build","works"}.
NetTask<CompatReportResult> report_compat(ApiClient client, std::string version_id, std::string build, bool works);

// The core's social action: a rating with stars looks up the newest published version first;
// stars outside 1 to 5 send nothing and fail with "Ratings are 1 to 5 stars.".
asio::awaitable<core_types::CoreResult<core_types::SocialReply>> run_social_request(ApiClient client, core_types::SocialRequest request);

// The core's refusal of a star count outside 1 to 5.
core_types::CoreError rating_range_error();

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::CompatReportResult> {
  using R = qv::net::CompatReportResult;
  static constexpr std::string_view name = "CompatReportResult";
  static constexpr auto fields = std::tuple{
      json::field("build", &R::build),
      json::field("votesUp", &R::votes_up, json::or_default),
      json::field("votesDown", &R::votes_down, json::or_default),
  };
};
