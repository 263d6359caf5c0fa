#pragma once
// Mod references ("owner/slug") and dependency ids (a mod reference, "loader:<name>" or
// "launcher:<name>"; the namespace "game:" is reserved).
#include <fmt/core.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/grammar_error.hpp"

namespace qv::json {
class Reader;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

struct RefParts {
  std::string owner;  // 2-39 bytes of a-z, 0-9, "-", not starting with "-"
  std::string slug;   // 2-63 bytes, same characters

  // Accepts exactly "owner/slug": no trimming, no case folding.
  static std::expected<RefParts, GrammarError> from_text(std::string_view text);

  std::string to_string() const;  // "owner/slug"
  friend bool operator==(const RefParts&, const RefParts&) = default;
  friend auto operator<=>(const RefParts&, const RefParts&) = default;
};

// Checks owner and slug separately and gives a reference holding copies of both.
std::expected<RefParts, GrammarError> validate_ref_parts(std::string_view owner, std::string_view slug);

enum class DependencyKind { Mod, Loader, Launcher };

struct DependencyId {
  DependencyKind kind = DependencyKind::Mod;
  RefParts mod;      // for DependencyKind::Mod
  std::string name;  // capability name for loader and launcher

  static DependencyId of_mod(RefParts ref) { return {DependencyKind::Mod, std::move(ref), {}}; }
  static DependencyId of_loader(std::string name) { return {DependencyKind::Loader, {}, std::move(name)}; }
  static DependencyId of_launcher(std::string name) { return {DependencyKind::Launcher, {}, std::move(name)}; }

  // "owner/slug", "loader:<name>" or "launcher:<name>".
  std::string to_string() const;
  // Reads an array of dependency ids ("provides", the load-order hints) from JSON text or a parsed
  // value; the package reader's table calls it `DependencyId::deserialize_list`.
  static std::expected<std::vector<DependencyId>, json::Error> deserialize_list(json::Reader& reader);
  friend bool operator==(const DependencyId&, const DependencyId&) = default;
};

// Capability names: 2-63 bytes of a-z, 0-9 and "-", starting with a letter or a digit. The
// dependency id's reader hands its names to them as `parse_loader_name` and
// `parse_launch_method_name`.
std::expected<DependencyId, GrammarError> validate_loader_name(std::string_view name);
std::expected<DependencyId, GrammarError> validate_launch_method_name(std::string_view name);

std::expected<DependencyId, GrammarError> parse_dependency_id(std::string_view text);

}  // namespace qv::manifest

template <>
struct fmt::formatter<qv::manifest::RefParts> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::manifest::RefParts& r, fmt::format_context& ctx) const;
};

template <>
struct fmt::formatter<qv::manifest::DependencyId> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::manifest::DependencyId& d, fmt::format_context& ctx) const;
};
