#pragma once
// One conditional GET of a game's signed definition from the web API.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::gsd {

struct GsdFetch {
  struct NotModified {
    bool operator==(const NotModified&) const = default;
  };
  struct Fetched {
    GsdEnvelope envelope;
    std::optional<std::string> etag;  // exactly as received
    bool operator==(const Fetched&) const = default;
  };
  std::variant<NotModified, Fetched> answer;
};

// "v1/games/{game}/support?channel={channel}" resolved against the base address.
std::optional<std::string> gsd_support_url(std::string_view base_url, std::string_view game, GsdChannel channel);

// A response header's first value, present only when every byte is visible ASCII or a tab.
std::optional<std::string> header_text(const platform::http::Response& response, std::string_view name);

// Sends the request (Accept, If-None-Match with `tag`, Authorization with `token`) and assembles
// the envelope from the headers and the body (header form) or from the body alone (envelope form).
GsdResult<GsdFetch> fetch_gsd(const FetchClient& client, std::string_view game, GsdChannel channel,
                              const std::optional<std::string>& tag, const std::optional<std::string>& token);

}  // namespace qv::gsd
