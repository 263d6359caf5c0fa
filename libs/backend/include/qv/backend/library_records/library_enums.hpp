#pragma once
// The closed word sets of the library records the UI receives. Each value travels as a JSON
// string holding its name; readers also take an object whose one member is the name holding null
// ({"local": null}). Names are matched byte for byte: no case folding, no trimming. An unknown
// name is refused with the reader's "unknown variant" error listing the names in order.
//
// The one member must hold null also where the value is read from a held copy of its record (the
// library-mod part of a mod's detail is read that way): the library-mod record's rule, which the
// detail follows for those members, refuses {"local": {}} as it refuses {"local": true}, where the
// word sets' general rule would let an empty object through in such a held copy. The record's
// rule is followed.
//
// The compatibility status is the core's own, as the core's install planning and the web API
// client carry the same values. A mod's categories are the package manifest's own vocabulary
// (manifest::Category), held by the core and written by their names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qv/core/updates/compat_status.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

using core::CompatStatus;

// Why a package is in an install plan: asked for, needed by another planned package, or an update
// of an installed mod. The plan records call it the plan item's reason; the library's word sets,
// which fix the names every reader and writer uses (below), call the same three values InstallReason.
enum class PlanItemReason : std::uint8_t { Requested, Dependency, Update };
using InstallReason = PlanItemReason;
// The kind of package as its manifest declares it: the package manifest's own vocabulary (the
// same eight values, names and order) under the library's name.
using manifest::ModKind;
// A catalogue category of a mod: the package manifest's own vocabulary under the library's name,
// which the backend holds a mod's categories as when it writes their texts.
using manifest::ModCategory;
// Installed from the web service's catalogue, or imported from a local file.
enum class ModSource : std::uint8_t { Platform, Local };
// The web service's malware-scan state of a version.
enum class ScanStatus : std::uint8_t { Clean, Pending, Flagged };
// A mod's own update setting: update by itself, follow the user's default, or manual updates only.
class UpdatePolicy {
 public:
  enum Value : std::uint8_t { Auto, Notify, Never };
  static constexpr std::array<std::string_view, 3> names{"auto", "notify", "never"};

  constexpr UpdatePolicy() noexcept = default;
  constexpr UpdatePolicy(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  // The value whose name stands at `index` of `names`.
  constexpr explicit UpdatePolicy(std::size_t index) noexcept : value_(static_cast<Value>(index)) {}
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  // A record's "updatePolicy": none for null, else one of the three names, as the name or an
  // object whose one member is the name holding null; any other text is refused with the error
  // that lists the three.
  static json::Result<std::optional<UpdatePolicy>> deserialize_optional_value(const json::JsonValue& value);
  // A command argument taken apart into the variant's name and its payload (none, or the value
  // beside the name): "auto", "notify" or "never", with no payload or a null one.
  static json::Result<UpdatePolicy> variant_from_value(std::string_view name, const json::JsonValue* payload);

 private:
  Value value_ = Auto;
};
// What an update check does with one available update: apply it, offer it, or list it only while
// the mod is pinned. Differs from UpdatePolicy in its third value.
enum class UpdateCheckPolicy : std::uint8_t { Auto, Notify, Pinned };
// How a dependency entry relates to the mod: needs it, can use it, conflicts with it.
enum class DependencyRelation : std::uint8_t { Required, Optional, Incompatible };
// The type of a mod option: on/off, one of its choices, any subset of its choices; one vocabulary
// with the option records, whose readers and the answer writers call it ModOptionKind.
enum class ModOptionType : std::uint8_t { Toggle, Choice, Multi };
using ModOptionKind = ModOptionType;
// The mods list's section, status filter, source filter and sort key.
enum class ModScope : std::uint8_t { Mods, ModLoaders };
enum class ModStatusFilter : std::uint8_t { All, Enabled, Disabled, Updates };
enum class ModSourceFilter : std::uint8_t { All, Platform, Local };
enum class ModSort : std::uint8_t { Updated, Name, Installed, Size, LoadOrder };

// The kind's text: "asset-pack", "config", "script", "plugin", "library", "loader", "bundle" or
// "launcher".
std::string_view mod_kind_name(ModKind kind);
// The kind whose name is exactly `name`; any other text is the reader's unknown-value error,
// which lists the eight names.
json::Result<ModKind> mod_kind_from_name(std::string_view name, json::Quoting quoting = json::Quoting::values);
// An update's "policy": "auto", "notify" or "pinned", as the name or an object whose one member is
// the name holding null; any other text is refused with the error that lists the three.
json::Status read_opt_update_check_policy(json::Reader& reader, UpdateCheckPolicy& out);
// A policy from JSON, by the same two forms.
json::Status read_json(json::Reader& reader, UpdatePolicy& out);

}  // namespace qv::backend

template <>
struct qv::json::Vocabulary<qv::backend::InstallReason> {
  static constexpr std::array<std::string_view, 3> names{"requested", "dependency", "update"};
};
template <>
struct qv::json::Vocabulary<qv::manifest::ModKind> {
  static constexpr auto names = qv::manifest::kPackageKindNames;
};
template <>
struct qv::json::Vocabulary<qv::backend::ModSource> {
  static constexpr std::array<std::string_view, 2> names{"platform", "local"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ScanStatus> {
  static constexpr std::array<std::string_view, 3> names{"clean", "pending", "flagged"};
};
template <>
struct qv::json::Vocabulary<qv::backend::UpdatePolicy> {
  static constexpr auto names = qv::backend::UpdatePolicy::names;
};
template <>
struct qv::json::Vocabulary<qv::backend::UpdateCheckPolicy> {
  static constexpr std::array<std::string_view, 3> names{"auto", "notify", "pinned"};
};
template <>
struct qv::json::Vocabulary<qv::backend::DependencyRelation> {
  static constexpr std::array<std::string_view, 3> names{"required", "optional", "incompatible"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModOptionType> {
  static constexpr std::array<std::string_view, 3> names{"toggle", "choice", "multi"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModScope> {
  static constexpr std::array<std::string_view, 2> names{"mods", "modLoaders"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModStatusFilter> {
  static constexpr std::array<std::string_view, 4> names{"all", "enabled", "disabled", "updates"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModSourceFilter> {
  static constexpr std::array<std::string_view, 3> names{"all", "platform", "local"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModSort> {
  static constexpr std::array<std::string_view, 5> names{"updated", "name", "installed", "size", "loadOrder"};
};
