#pragma once
// The grammar of "quorvel://" links: one pure function turns a link text into a sign-in callback,
// a link for the page, or the reason it was refused. Nothing here logs; the sign-in callback's
// code and state are secrets and stay out of every log and every event.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "qv/platform/json/value.hpp"

namespace qv::commands {

// Where a link came from: only the web site marks its links ("src=web").
enum class LinkSource : std::uint8_t { web };

// The optional action of a mod link, in its fixed order.
enum class DeepLinkAction : std::uint8_t { rate, follow, report, comments };
std::string_view mod_action_name(DeepLinkAction action);

struct ModLink {
  std::string owner;
  std::string slug;
  std::optional<LinkSource> src;
  std::optional<DeepLinkAction> action;
  friend bool operator==(const ModLink&, const ModLink&) = default;
};
struct UserLink {
  std::string handle;
  std::optional<LinkSource> src;
  friend bool operator==(const UserLink&, const UserLink&) = default;
};
struct InstallLink {
  std::string owner;
  std::string slug;
  std::optional<std::string> version;
  std::optional<LinkSource> src;
  friend bool operator==(const InstallLink&, const InstallLink&) = default;
};
struct CollectionLink {
  std::string id;
  std::optional<LinkSource> src;
  friend bool operator==(const CollectionLink&, const CollectionLink&) = default;
};
struct StudioLink {
  std::string project_id;
  friend bool operator==(const StudioLink&, const StudioLink&) = default;
};

// A link for the page. The variant's index is the link's fixed ordinal (mod 0 ... studio 4).
struct DeepLink {
  std::variant<ModLink, UserLink, InstallLink, CollectionLink, StudioLink> link;
  std::size_t ordinal() const { return link.index(); }
  friend bool operator==(const DeepLink&, const DeepLink&) = default;
};

// The JSON text of a link, compact, as `deeplink_pending` answers it: "kind" first, then the kind's
// members in their order; "src" ("web" or null) on every kind but studio, "action" after it and
// only when a mod link names one.
void write_deep_link_json(const DeepLink& link, std::string& out);
std::string deep_link_json(const DeepLink& link);
// A JSON array of links in their order ("[]" for none).
std::string deep_links_json(std::span<const DeepLink> links);
// The same members as a JSON value, the payload of "deeplink://received" (a value's object members
// arrive sorted by name).
json::JsonValue deep_link_to_json(const DeepLink& link);

// The sign-in callback (quorvel://auth/callback?code=..&state=..). Goes to the backend only.
struct AuthCallback {
  std::string code;
  std::string state;
};

struct LinkError {
  enum class Kind : std::uint8_t { not_ours, too_long, malformed };
  Kind kind = Kind::malformed;
  // One of the fixed reasons below, for malformed links; empty otherwise.
  std::string_view reason;
  friend bool operator==(const LinkError&, const LinkError&) = default;
};

namespace link_reason {
inline constexpr std::string_view not_a_url = "not a URL";
inline constexpr std::string_view unexpected_parts = "unexpected URL parts";
inline constexpr std::string_view missing_kind = "missing link kind";
inline constexpr std::string_view unexpected_query = "unexpected query parameter";
inline constexpr std::string_view unknown_action = "unknown mod action";
inline constexpr std::string_view unknown_link = "unknown link";
inline constexpr std::string_view invalid_auth = "invalid auth callback";
inline constexpr std::string_view invalid_version = "invalid version";
inline constexpr std::string_view invalid_mod_ref = "invalid mod reference";
}  // namespace link_reason

// "not a quorvel:// link", "link too long" or "malformed link: <reason>".
std::string describe_link_error(const LinkError& error);

// The longest link taken, counted in bytes after trimming white space.
inline constexpr std::size_t max_link_bytes = 2048;

using ParsedLink = std::variant<AuthCallback, DeepLink>;
std::expected<ParsedLink, LinkError> parse_deep_link(std::string_view text);

struct ModRef {
  std::string owner;
  std::string slug;
};
// Owner (2-39 bytes) then slug (2-63 bytes): lower-case ASCII letters, digits and '-', not
// starting with '-'. Fails with "invalid mod reference".
std::expected<ModRef, LinkError> check_link_mod_ref(std::string_view owner, std::string_view slug);
// A user handle: the owner rule.
bool is_valid_ref_segment(std::string_view text);
// A collection or studio id: 1-64 bytes of ASCII letters, digits, '-' and '_'.
bool is_valid_link_id(std::string_view text);
// A sign-in code or state after form decoding: 1-512 bytes of ASCII letters, digits, "-._~".
bool is_valid_auth_param(std::string_view text);

}  // namespace qv::commands
