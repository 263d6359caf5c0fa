#pragma once
// One installed mod of the active game install as the UI sees it: a row of the mods list and the
// head of a mod's detail. The backend makes it by writing the core's record of the mod as JSON and
// reading that back here, so the keys are the core record's keys too.
//
// Reading (JSON text in one pass, or a parsed value): an object by key (other keys skipped with
// their value, a key given twice refused even when the first was null, the first missing required
// key in key order named), or an array of the values in key order whose first 20 elements must be
// given. Writing: keys in order, "verifiedCreator", "scanStatus" and "updatePolicy" left out when
// none, "thumbnailUrl", "updateAvailable" and "rollbackTo" written as null when none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct LibraryMod {
  std::string ref;  // "owner/slug"
  ModSource source = ModSource::Platform;
  std::string name;
  std::string summary;
  std::optional<std::string> thumbnail_url;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  ModKind kind = ModKind::AssetPack;
  std::string version;
  std::string version_id;
  bool enabled = false;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<std::string> update_available;  // the version text of a newer version on offer
  bool pinned = false;
  bool has_code = false;
  std::string author;
  std::uint64_t size_bytes = 0;
  std::string installed_at;  // time stamps as the core wrote them, not parsed
  std::string updated_at;
  std::uint32_t load_order = 0;  // from 1 in the active profile; 0 when the profile lacks the mod
  std::optional<bool> verified_creator;
  std::optional<ScanStatus> scan_status;
  std::optional<UpdatePolicy> update_policy;
  std::optional<std::string> rollback_to;  // the version a roll back returns to

  // One record read straight from the reader, in one pass; the reader stands behind the record's
  // closing brace or bracket afterwards.
  static json::Result<LibraryMod> parse(json::Reader& reader);
  // One record from a parsed value (the detail answer, which reads its value twice).
  static json::Result<LibraryMod> deserialize(const json::JsonValue& value);

  friend bool operator==(const LibraryMod&, const LibraryMod&) = default;
};

// The mods list answer's "items": a JSON array whose elements are read one by one with
// LibraryMod::parse; the first that fails fails the list.
json::Status read_library_mod_items(json::Reader& reader, std::vector<LibraryMod>& out);
// A JSON array value of library mods, each read with LibraryMod::deserialize; the first that fails
// fails the list, and any other value is refused as the wrong type.
json::Result<std::vector<LibraryMod>> read_library_mods_from_json(const json::JsonValue& value);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LibraryMod> {
  using R = qv::backend::LibraryMod;
  static constexpr std::string_view name = "LibraryMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("source", &R::source),
      json::field("name", &R::name),
      json::field("summary", &R::summary),
      json::field("thumbnailUrl", &R::thumbnail_url, json::optional_key),
      json::field("categories", &R::categories),
      json::field("tags", &R::tags),
      json::field("kind", &R::kind),
      json::field("version", &R::version),
      json::field("versionId", &R::version_id),
      json::field("enabled", &R::enabled),
      json::field("compat", &R::compat),
      json::field("updateAvailable", &R::update_available, json::optional_key),
      json::field("pinned", &R::pinned),
      json::field("hasCode", &R::has_code),
      json::field("author", &R::author),
      json::field("sizeBytes", &R::size_bytes),
      json::field("installedAt", &R::installed_at),
      json::field("updatedAt", &R::updated_at),
      json::field("loadOrder", &R::load_order),
      json::field("verifiedCreator", &R::verified_creator),
      json::field("scanStatus", &R::scan_status),
      json::field("updatePolicy", &R::update_policy),
      json::field("rollbackTo", &R::rollback_to),
  };
};
