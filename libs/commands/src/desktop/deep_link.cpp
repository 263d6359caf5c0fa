#include "qv/commands/desktop/deep_link.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {
namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_alnum(char c) { return is_lower_or_digit(c) || (c >= 'A' && c <= 'Z'); }

bool is_ref_segment(std::string_view text, std::size_t max) {
  if (text.size() < 2 || text.size() > max) return false;
  if (!is_lower_or_digit(text.front())) return false;
  for (char c : text) {
    if (!is_lower_or_digit(c) && c != '-') return false;
  }
  return true;
}

LinkError malformed(std::string_view reason) { return {LinkError::Kind::malformed, reason}; }

// "src": "web" for a link that came from the web site, null otherwise.
void write_src_field(manifest::JsonTextObject& link, const std::optional<LinkSource>& src) {
  manifest::manifest_json_write_field_key(link, "src");
  link.out() += src ? ":\"web\"" : ":null";
}

std::vector<std::string_view> split_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> segments;
  if (path.empty()) return segments;
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

bool is_canonical_version(std::string_view text) {
  auto version = platform::Version::parse(text);
  return version && version->to_string() == text;
}

}  // namespace

std::string_view mod_action_name(DeepLinkAction action) {
  switch (action) {
    case DeepLinkAction::rate: return "rate";
    case DeepLinkAction::follow: return "follow";
    case DeepLinkAction::report: return "report";
    case DeepLinkAction::comments: return "comments";
  }
  return "rate";
}

void write_deep_link_json(const DeepLink& link, std::string& out) {
  using namespace manifest;
  JsonTextObject o(out);
  std::visit(
      [&o](const auto& l) {
        using Link = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<Link, ModLink>) {
          manifest_json_write_string_field(o, "kind", "mod");
          manifest_json_write_string_field(o, "owner", l.owner);
          manifest_json_write_string_field(o, "slug", l.slug);
          write_src_field(o, l.src);
          if (l.action) manifest_json_write_string_field(o, "action", mod_action_name(*l.action));
        } else if constexpr (std::is_same_v<Link, UserLink>) {
          manifest_json_write_string_field(o, "kind", "user");
          manifest_json_write_string_field(o, "handle", l.handle);
          write_src_field(o, l.src);
        } else if constexpr (std::is_same_v<Link, InstallLink>) {
          manifest_json_write_string_field(o, "kind", "install");
          manifest_json_write_string_field(o, "owner", l.owner);
          manifest_json_write_string_field(o, "slug", l.slug);
          manifest_json_write_nullable_field(o, "version", l.version);
          write_src_field(o, l.src);
        } else if constexpr (std::is_same_v<Link, CollectionLink>) {
          manifest_json_write_string_field(o, "kind", "collection");
          manifest_json_write_string_field(o, "id", l.id);
          write_src_field(o, l.src);
        } else {
          manifest_json_write_string_field(o, "kind", "studio");
          manifest_json_write_string_field(o, "projectId", l.project_id);
        }
      },
      link.link);
  o.close();
}

std::string deep_link_json(const DeepLink& link) {
  std::string out;
  write_deep_link_json(link, out);
  return out;
}

std::string deep_links_json(std::span<const DeepLink> links) {
  std::string out = "[";
  for (const auto& link : links) {
    if (out.size() > 1) out += ',';
    write_deep_link_json(link, out);
  }
  out += ']';
  return out;
}

json::JsonValue deep_link_to_json(const DeepLink& link) {
  // The same members, read back as a value: the text above is the one writer of a link.
  auto value = json::parse(deep_link_json(link));
  return value ? std::move(*value) : json::JsonValue(nullptr);
}

std::string describe_link_error(const LinkError& error) {
  switch (error.kind) {
    case LinkError::Kind::not_ours: return "not a quorvel:// link";
    case LinkError::Kind::too_long: return "link too long";
    case LinkError::Kind::malformed: break;
  }
  return "malformed link: " + std::string(error.reason);
}

std::expected<ModRef, LinkError> check_link_mod_ref(std::string_view owner, std::string_view slug) {
  if (!is_ref_segment(owner, 39) || !is_ref_segment(slug, 63)) {
    return std::unexpected(malformed(link_reason::invalid_mod_ref));
  }
  return ModRef{std::string(owner), std::string(slug)};
}

bool is_valid_ref_segment(std::string_view text) { return is_ref_segment(text, 39); }

bool is_valid_link_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool is_valid_auth_param(std::string_view text) {
  if (text.empty() || text.size() > 512) return false;
  for (char c : text) {
    if (!is_alnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

std::expected<ParsedLink, LinkError> parse_deep_link(std::string_view text) {
  const std::string_view trimmed = platform::trim(text);
  if (trimmed.size() > max_link_bytes) return std::unexpected(LinkError{LinkError::Kind::too_long, {}});

  auto url = platform::Url::parse(trimmed);
  if (!url) return std::unexpected(malformed(link_reason::not_a_url));
  if (url->scheme() != "quorvel") return std::unexpected(LinkError{LinkError::Kind::not_ours, {}});
  if (url->fragment() || url->has_credentials() || url->port()) {
    return std::unexpected(malformed(link_reason::unexpected_parts));
  }
  if (!url->host() || url->host()->empty()) return std::unexpected(malformed(link_reason::missing_kind));
  const std::string& kind = *url->host();
  const std::string path = url->path();
  const std::vector<std::string_view> segments = split_path(path);

  std::optional<LinkSource> src;
  bool src_seen = false;
  std::optional<DeepLinkAction> action;
  std::optional<std::string> code;
  std::optional<std::string> state;
  for (auto& [key, value] : platform::parse_form_urlencoded(url->query().value_or(std::string()))) {
    if (key == "src") {
      if (src_seen) return std::unexpected(malformed(link_reason::unexpected_query));
      src_seen = true;
      if (value == "web") src = LinkSource::web;
    } else if (kind == "mod") {
      if (key != "action" || action) return std::unexpected(malformed(link_reason::unexpected_query));
      static constexpr DeepLinkAction actions[] = {DeepLinkAction::rate, DeepLinkAction::follow, DeepLinkAction::report,
                                              DeepLinkAction::comments};
      for (DeepLinkAction a : actions) {
        if (value == mod_action_name(a)) action = a;
      }
      if (!action) return std::unexpected(malformed(link_reason::unknown_action));
    } else if (kind == "auth") {
      auto& slot = key == "code" ? code : state;
      if ((key != "code" && key != "state") || slot) {
        return std::unexpected(malformed(link_reason::unexpected_query));
      }
      slot = std::move(value);
    } else {
      return std::unexpected(malformed(link_reason::unexpected_query));
    }
  }

  if (kind == "mod" && segments.size() == 2) {
    auto ref = check_link_mod_ref(segments[0], segments[1]);
    if (!ref) return std::unexpected(ref.error());
    return DeepLink{ModLink{std::move(ref->owner), std::move(ref->slug), src, action}};
  }
  if (kind == "user" && segments.size() == 1 && is_valid_ref_segment(segments[0])) {
    return DeepLink{UserLink{std::string(segments[0]), src}};
  }
  if (kind == "auth" && segments.size() == 1 && segments[0] == "callback") {
    if (!code || !state || !is_valid_auth_param(*code) || !is_valid_auth_param(*state)) {
      return std::unexpected(malformed(link_reason::invalid_auth));
    }
    return AuthCallback{std::move(*code), std::move(*state)};
  }
  if (kind == "studio" && segments.size() == 1 && is_valid_link_id(segments[0]) && !src) {
    return DeepLink{StudioLink{std::string(segments[0])}};
  }
  if (kind == "install" && segments.size() == 2) {
    std::string_view slug = segments[1];
    std::optional<std::string> version;
    if (const auto at = slug.find('@'); at != std::string_view::npos) {
      const std::string_view text = slug.substr(at + 1);
      if (!is_canonical_version(text)) return std::unexpected(malformed(link_reason::invalid_version));
      version = std::string(text);
      slug = slug.substr(0, at);
    }
    auto ref = check_link_mod_ref(segments[0], slug);
    if (!ref) return std::unexpected(ref.error());
    return DeepLink{InstallLink{std::move(ref->owner), std::move(ref->slug), std::move(version), src}};
  }
  if (kind == "collection" && segments.size() == 1 && is_valid_link_id(segments[0])) {
    return DeepLink{CollectionLink{std::string(segments[0]), src}};
  }
  return std::unexpected(malformed(link_reason::unknown_link));
}

}  // namespace qv::commands
