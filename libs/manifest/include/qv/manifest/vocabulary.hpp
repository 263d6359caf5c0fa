#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace qv::json {
class Reader;
class JsonValue;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

// The three vocabularies are small classes rather than plain enumerations so that each reader is
// the vocabulary's own member (`PackageKind::deserialize`). Each converts to and from the
// enumerators of its `Value`, so it compares and switches like an enumeration; the value at
// `index` of its names is `PackageKind(index)`. Each reader takes the name, or an object whose one
// member is the name holding null; any other name is the unknown-variant error listing the
// vocabulary's names in order.

// The kind of a package (manifest key "kind").
class PackageKind {
 public:
  enum Value : std::uint8_t { AssetPack, Config, Script, Plugin, Library, Loader, Bundle, Launcher };

  constexpr PackageKind() noexcept = default;
  constexpr PackageKind(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr explicit PackageKind(std::size_t index) noexcept : value_(static_cast<Value>(index)) {}
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  static std::expected<PackageKind, json::Error> deserialize(json::Reader& reader);
  // The same from a held JSON value, its errors without a position: the kind of a creator-studio
  // project and of its changes.
  static std::expected<PackageKind, json::Error> from_value(const json::JsonValue& value);

 private:
  Value value_ = AssetPack;
};
// The package kind as the manifest's checks and the library's records name it.
using ModKind = PackageKind;

// A catalogue category (manifest key "categories"); the library and the catalogue hold a mod's
// categories as the mod category (`ModCategory`, below), the same vocabulary.
class Category {
 public:
  enum Value : std::uint8_t {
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

  constexpr Category() noexcept = default;
  constexpr Category(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr explicit Category(std::size_t index) noexcept : value_(static_cast<Value>(index)) {}
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  static std::expected<Category, json::Error> deserialize(json::Reader& reader);

 private:
  Value value_ = Vehicles;
};
using ModCategory = Category;

// A content warning (manifest key "contentWarnings").
class ContentWarning {
 public:
  enum Value : std::uint8_t { Nsfw, Gore, FlashingLights };

  constexpr ContentWarning() noexcept = default;
  constexpr ContentWarning(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr explicit ContentWarning(std::size_t index) noexcept : value_(static_cast<Value>(index)) {}
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  static std::expected<ContentWarning, json::Error> deserialize(json::Reader& reader);

 private:
  Value value_ = Nsfw;
};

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
