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

// The core's social action: a rating with stars looks up the newest published version first;
// stars outside 1 to 5 send nothing and fail with "Ratings are 1 to 5 stars.".
asio::awaitable<core_types::CoreResult<core_types::SocialReply>> run_social_request(ApiClient client, core_types::SocialRequest request);

// The core's refusal of a star count outside 1 to 5.
core_types::CoreError rating_range_error();

// The text of a JSON string value; nothing for any other value or none. Turns the JSON form of a
// follow's or a report's kind into the text the calls send.
std::optional<std::string> json_string_value(std::optional<json::JsonValue> value);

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
