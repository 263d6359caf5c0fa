#include "qv/gsd/fetch.hpp"

#include <fmt/format.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/http/secret_redaction.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::gsd {
namespace http = platform::http;

namespace {

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  const bool absolute = path.starts_with('/');
  if (absolute) start = 1;
  bool trailing = false;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    trailing = false;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.push_back(seg);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result.push_back('/');
    result += out[i];
  }
  if (trailing && !result.ends_with('/')) result.push_back('/');
  return result;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  std::size_t n = 0;
  while (pos < text.size() && n < count) {
    platform::decode_utf8(text, pos);
    ++n;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace

std::optional<std::string> gsd_support_url(std::string_view base_url, std::string_view game, GsdChannel channel) {
  // scheme "://" authority path ["?" query] ["#" fragment]
  auto scheme_end = base_url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto scheme = base_url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = base_url.substr(scheme_end + 3);
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  // The path is a relative reference with no query of its own, so the resolved address takes
  // none of the base's (RFC 3986 section 5.2.2): "channel" is its only pair, and there is no
  // earlier query for it to follow after "&".
  auto query = rest.find('?');
  if (query != std::string_view::npos) rest = rest.substr(0, query);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view base_path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (authority.empty()) return std::nullopt;
  // Merge: the base path up to its last "/", then the relative path.
  std::string merged(base_path.substr(0, base_path.rfind('/') + 1));
  merged += fmt::format("v1/games/{}/support", game);
  return fmt::format("{}://{}{}?channel={}", scheme, authority, remove_dot_segments(merged), channel_name(channel));
}

std::optional<std::string> header_text(const http::Response& response, std::string_view name) {
  auto v = response.header(name);
  if (!v) return std::nullopt;
  for (char c : *v) {
    auto u = static_cast<unsigned char>(c);
    if (!((u >= 32 && u <= 126) || u == '\t')) return std::nullopt;
  }
  return std::string(*v);
}

GsdResult<GsdFetch> fetch_gsd(const FetchClient& client, std::string_view game, GsdChannel channel,
                              const std::optional<std::string>& tag, const std::optional<std::string>& token) {
  auto url = gsd_support_url(client.base_url, game, channel);
  if (!url) return std::unexpected(gsd_error::Http{fmt::format("invalid base address `{}`", client.base_url)});
  // The request carries the user's token: over plain http it goes only to this machine, never
  // across the network in clear (the web client's rule for every call, url.hpp).
  if (auto refusal = platform::web_api_address_refusal(*url)) return std::unexpected(gsd_error::Http{std::move(*refusal)});
  http::Request request;
  request.url = *url;
  request.headers.push_back({"Accept", "application/json", false});
  if (tag) request.headers.push_back({"If-None-Match", *tag, false});
  if (token) request.headers.push_back({"Authorization", "Bearer " + *token, true});
  auto response = client.http->send(request);
  if (!response) return std::unexpected(gsd_error::Http{response.error().message});
  if (response->status == 304) return GsdFetch{GsdFetch::NotModified{}};

  const auto etag = header_text(*response, "etag");
  const auto signature = header_text(*response, "x-signature");
  const auto key_id = header_text(*response, "x-key-id");
  const auto revision_header = header_text(*response, "x-gsd-revision");
  const auto key_list_header = header_text(*response, "x-key-list");
  const auto key_list_signature = header_text(*response, "x-key-list-signature");
  const std::string body = response->text();

  if (response->status < 200 || response->status > 299) {
    // The refusal is quoted in the error, which is logged: not with the token the request carried.
    std::string quoted = body;
    if (token) platform::redact_secret(quoted, *token);
    return std::unexpected(gsd_error::Status{static_cast<std::uint16_t>(response->status), first_characters(quoted, 500)});
  }

  GsdEnvelope envelope;
  if (signature && key_id) {
    auto head = Head::deserialize(body);
    if (!head) return std::unexpected(gsd_error::BadBody{head.error().to_string()});
    if (revision_header && platform::trim(*revision_header) != std::to_string(head->revision)) {
      return std::unexpected(gsd_error::EnvelopeMismatch{"revision", *revision_header, std::to_string(head->revision)});
    }
    auto key_list = decode_key_list_header(key_list_header);
    if (!key_list) return std::unexpected(key_list.error());
    envelope.game = head->game;
    envelope.channel = channel;
    envelope.revision = head->revision;
    envelope.body = body;
    envelope.signature = *signature;
    envelope.key_id = *key_id;
    envelope.key_list = std::move(*key_list);
    envelope.key_list_signature = key_list_signature;
  } else {
    auto read = read_gsd_envelope(body);
    if (!read) return std::unexpected(gsd_error::BadBody{"response has neither signature headers nor an envelope"});
    envelope = std::move(*read);
  }
  if (envelope.game != game || envelope.channel != channel) {
    return std::unexpected(gsd_error::EnvelopeMismatch{
        "channel", fmt::format("{}/{}", envelope.game, channel_name(envelope.channel)),
        fmt::format("{}/{}", game, channel_name(channel))});
  }
  return GsdFetch{GsdFetch::Fetched{std::move(envelope), etag}};
}

}  // namespace qv::gsd
