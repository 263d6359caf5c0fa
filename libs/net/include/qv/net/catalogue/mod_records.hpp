#pragma once
// The web API's description of one mod (GET "/v1/mods/{owner}/{slug}") and the pieces other
// records share: a mod reference in its two forms and one game build entry.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/net/client/field_readers.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {

// The object form of a mod reference.
struct ModRefObject {
  std::string owner;
  std::string slug;
  bool operator==(const ModRefObject&) const = default;
};

// A mod reference as {"owner","slug"} or as any string (held unchanged, not checked here).
using ModRefWire = std::variant<ModRefObject, std::string>;

// The text form: owner "/" slug for the object, the string unchanged otherwise.
std::string mod_ref_wire_text(const ModRefWire& ref);

// The object form first, then the string; anything else fails with "data did not match any
// variant of untagged enum ModRefWire".
json::Status read_mod_ref_wire(json::Reader& r, ModRefWire& out);
// null gives none; otherwise as read_mod_ref_wire.
json::Status read_optional_mod_ref_wire(json::Reader& r, std::optional<ModRefWire>& out);

struct ImageWire {
  std::string url;
  bool operator==(const ImageWire&) const = default;
};

struct CreatorBrief {
  std::string handle;
  std::optional<std::string> display_name;
  std::optional<bool> verified;
  bool operator==(const CreatorBrief&) const = default;
};

struct VersionBriefWire {
  std::string id;
  bool operator==(const VersionBriefWire&) const = default;
};

// One game build listed for a mod or a version.
struct BuildEntryWire {
  std::string version;  // game build text
  std::string source;   // "declared", "amended", "community"
  std::optional<std::uint32_t> votes_up;
  std::optional<std::uint32_t> votes_down;
  bool operator==(const BuildEntryWire&) const = default;
};

struct ModDetail {
  ModRefWire ref;
  std::string name;
  std::string summary;
  std::string kind;
  std::vector<std::string> categories;
  std::optional<ImageWire> thumbnail;
  std::optional<CreatorBrief> author;
  std::optional<std::string> description_html;
  std::vector<json::JsonValue> media;  // each entry held as read, null included
  std::optional<VersionBriefWire> latest_version;
  std::vector<BuildEntryWire> builds;
  bool operator==(const ModDetail&) const = default;
};

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::ModRefObject> {
  using R = qv::net::ModRefObject;
  static constexpr std::string_view name = "Object";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("owner", &R::owner), json::field("slug", &R::slug)};
};

template <>
struct qv::json::Record<qv::net::ImageWire> {
  using R = qv::net::ImageWire;
  static constexpr std::string_view name = "ImageWire";
  static constexpr auto fields = std::tuple{json::field("url", &R::url)};
};

template <>
struct qv::json::Record<qv::net::CreatorBrief> {
  using R = qv::net::CreatorBrief;
  static constexpr std::string_view name = "CreatorBrief";
  static constexpr auto fields = std::tuple{
      json::field("handle", &R::handle),
      json::field("displayName", &R::display_name, json::or_default, qv::net::read_optional_string),
      json::field("verified", &R::verified, json::or_default, qv::net::read_optional_bool),
  };
};

template <>
struct qv::json::Record<qv::net::VersionBriefWire> {
  using R = qv::net::VersionBriefWire;
  static constexpr std::string_view name = "VersionBriefWire";
  static constexpr auto fields = std::tuple{json::field("id", &R::id)};
};

template <>
struct qv::json::Record<qv::net::BuildEntryWire> {
  using R = qv::net::BuildEntryWire;
  static constexpr std::string_view name = "BuildEntryWire";
  static constexpr auto fields = std::tuple{
      json::field("version", &R::version),
      json::field("source", &R::source, json::or_default),
      json::field("votesUp", &R::votes_up, json::or_default, qv::net::read_optional_u32),
      json::field("votesDown", &R::votes_down, json::or_default, qv::net::read_optional_u32),
  };
};

template <>
struct qv::json::Record<qv::net::ModDetail> {
  using R = qv::net::ModDetail;
  static constexpr std::string_view name = "ModDetail";
  // The answer is one JSON object, as the mod record has it; the client's general rule that a record
  // may also come as an array of its values in field order gives way to it here.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::net::read_mod_ref_wire),
      json::field("name", &R::name),
      json::field("summary", &R::summary, json::or_default),
      json::field("kind", &R::kind),
      json::field("categories", &R::categories, json::or_default, qv::net::read_string_list),
      json::field("thumbnail", &R::thumbnail),
      json::field("author", &R::author),
      json::field("descriptionHtml", &R::description_html, json::or_default, qv::net::read_optional_string),
      json::field("media", &R::media, json::or_default),
      json::field("latestVersion", &R::latest_version),
      json::field("builds", &R::builds, json::or_default),
  };
};
