#include "qv/manifest/versions/mod_ref.hpp"

#include <fmt/format.h>

namespace qv::manifest {
namespace {

// a-z, 0-9 and "-", first byte a letter or digit, length in bytes within [min, max].
bool is_slug_like(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || c != '-')) return false;
  }
  return true;
}

GrammarError fail(std::string message) { return GrammarError{std::move(message)}; }

}  // namespace

std::expected<RefParts, GrammarError> validate_ref_parts(std::string_view owner, std::string_view slug) {
  if (!is_slug_like(owner, 2, 39))
    return std::unexpected(
        fail(fmt::format("`{}` is not a valid owner (2\u201339 chars: lowercase letters, digits, dashes)", owner)));
  if (!is_slug_like(slug, 2, 63))
    return std::unexpected(
        fail(fmt::format("`{}` is not a valid slug (2\u201363 chars: lowercase letters, digits, dashes)", slug)));
  return RefParts{std::string(owner), std::string(slug)};
}

std::expected<RefParts, GrammarError> RefParts::from_text(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos)
    return std::unexpected(fail(fmt::format("`{}` must have the form `owner/slug`", text)));
  return validate_ref_parts(text.substr(0, slash), text.substr(slash + 1));
}

std::string RefParts::to_string() const {
  std::string text;
  text.reserve(owner.size() + 1 + slug.size());
  text += owner;
  text += '/';
  text += slug;
  return text;
}

std::string DependencyId::to_string() const {
  switch (kind) {
    case DependencyKind::Mod: return mod.to_string();
    case DependencyKind::Loader: return fmt::format("loader:{}", name);
    case DependencyKind::Launcher: return fmt::format("launcher:{}", name);
  }
  return {};
}

std::expected<DependencyId, GrammarError> validate_loader_name(std::string_view name) {
  if (!is_slug_like(name, 2, 63)) return std::unexpected(fail(fmt::format("`{}` is not a valid loader name", name)));
  return DependencyId::of_loader(std::string(name));
}

std::expected<DependencyId, GrammarError> validate_launch_method_name(std::string_view name) {
  if (!is_slug_like(name, 2, 63))
    return std::unexpected(fail(fmt::format("`{}` is not a valid launch-method name", name)));
  return DependencyId::of_launcher(std::string(name));
}

std::expected<DependencyId, GrammarError> parse_dependency_id(std::string_view text) {
  if (text.starts_with("loader:")) return validate_loader_name(text.substr(7));
  if (text.starts_with("launcher:")) return validate_launch_method_name(text.substr(9));
  if (text.starts_with("game:"))
    return std::unexpected(fail(fmt::format("`{}`: the `game:` namespace is reserved", text)));
  auto ref = RefParts::from_text(text);
  if (!ref) return std::unexpected(ref.error());
  return DependencyId::of_mod(std::move(*ref));
}

}  // namespace qv::manifest

fmt::format_context::iterator fmt::formatter<qv::manifest::RefParts>::format(
    const qv::manifest::RefParts& r, fmt::format_context& ctx) const {
  return fmt::format_to(ctx.out(), "{}/{}", r.owner, r.slug);
}

fmt::format_context::iterator fmt::formatter<qv::manifest::DependencyId>::format(
    const qv::manifest::DependencyId& d, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
}
