#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace qv::manifest {

// The kind of a package (manifest key "kind").
enum class PackageKind { AssetPack, Config, Script, Plugin, Library, Loader, Bundle, Launcher };

// A catalogue category (manifest key "categories"), also called the mod category (`ModCategory`)
// where the library and the catalogue list a mod's categories by these names.
enum class Category {
  Vehicles,
  Visuals,
  Environment,
  Gameplay,
  World,
  Ui,
  Audio,
  Scripts,
  Characters,
  Weapons,
  Tools,
};

// A content warning (manifest key "contentWarnings").
enum class ContentWarning { Nsfw, Gore, FlashingLights };

// The names of each vocabulary, in vocabulary order; the index is the enumeration's value.
inline constexpr std::array<std::string_view, 8> kPackageKindNames = {
    "asset-pack", "config", "script", "plugin", "library", "loader", "bundle", "launcher"};
inline constexpr std::array<std::string_view, 11> kCategoryNames = {
    "vehicles", "visuals", "environment", "gameplay", "world",  "ui",
    "audio",    "scripts", "characters",  "weapons",  "tools"};
inline constexpr std::array<std::string_view, 3> kContentWarningNames = {"nsfw", "gore",
                                                                         "flashing-lights"};

std::string_view name_of(PackageKind kind);
// A script, plugin, loader or launcher runs code in the game (or beside it).
bool kind_runs_code(PackageKind kind);
std::string_view name_of(Category category);
std::string_view name_of(ContentWarning warning);

// Exact, case-sensitive lookups of a whole text; anything else (the empty text included) is none.
std::optional<PackageKind> parse_package_kind(std::string_view text);
std::optional<Category> parse_category(std::string_view text);
std::optional<ContentWarning> parse_content_warning(std::string_view text);

// The names in vocabulary order joined by ", " (for "allowed: {}" in messages).
std::string kind_names();
std::string category_names();
std::string content_warning_names();

}  // namespace qv::manifest

template <>
struct fmt::formatter<qv::manifest::PackageKind> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(qv::manifest::PackageKind kind, fmt::format_context& ctx) const;
};
