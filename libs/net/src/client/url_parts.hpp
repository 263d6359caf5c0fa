#pragma once
// Absolute URLs for the client: checking the base address, resolving API paths against it and
// comparing origins.
#include <expected>
#include <string>
#include <string_view>

#include "qv/platform/http/url.hpp"

namespace qv::net::detail {

// `reference` resolved against the base address: an absolute URL stands alone, "//host…" takes
// the base's scheme, "/path" replaces the base's path, anything else is relative to the base's
// last path segment. The error is the URL parser's reason.
std::expected<platform::Url, std::string> resolve_url(const platform::Url& base, std::string_view reference);
// Query text: ASCII letters, digits and "*-._" stay, a space becomes `space`, every other byte
// "%XX" (upper-case hex).
std::string encode_query_text(std::string_view text, std::string_view space);
// Scheme, host and port are equal.
bool same_origin(std::string_view a, const platform::Url& b);

}  // namespace qv::net::detail
