#pragma once
// Everything the UI shows about one installed mod: the library mod record's keys, flat at the top
// level of the same object, followed by the detail's own keys. Read from the JSON value that the
// backend builds from the core's detail: the detail's own keys first (the first missing one in the
// order description, dependencies, changelog, options, filesCount, stagingPath is named), then the
// library mod's keys from the same object. Keys of neither are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/library_records/library_mod.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// A dependency or conflict of the shown version.
struct LibraryDependency {
  std::string ref;
  std::string name;
  std::string range;
  DependencyRelation relation = DependencyRelation::Required;
  bool satisfied = false;
  std::optional<std::string> installed_version;
  friend bool operator==(const LibraryDependency&, const LibraryDependency&) = default;
};

// The release notes of one installed version.
struct ChangelogEntry {
  std::string version;
  std::string date;
  std::string notes;
  friend bool operator==(const ChangelogEntry&, const ChangelogEntry&) = default;
};

// A profile of the game install that enables the mod.
struct ProfileRef {
  std::string id;
  std::string name;
  friend bool operator==(const ProfileRef&, const ProfileRef&) = default;
};

struct LibraryModDetail {
  LibraryMod mod;
  std::string description;
  std::optional<std::string> hero_image_url;
  std::vector<LibraryDependency> dependencies;
  std::vector<ChangelogEntry> changelog;
  std::vector<ModOption> options;
  std::uint32_t files_count = 0;
  std::string staging_path;
  std::optional<std::string> notes;
  std::optional<std::vector<ProfileRef>> profiles;  // none: the core gave no list

  static json::Result<LibraryModDetail> deserialize(const json::JsonValue& value);
  friend bool operator==(const LibraryModDetail&, const LibraryModDetail&) = default;
};

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LibraryDependency> {
  using R = qv::backend::LibraryDependency;
  static constexpr std::string_view name = "LibraryDependency";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("range", &R::range),
      json::field("relation", &R::relation),
      json::field("satisfied", &R::satisfied),
      json::field("installedVersion", &R::installed_version),
  };
};

template <>
struct qv::json::Record<qv::backend::ChangelogEntry> {
  using R = qv::backend::ChangelogEntry;
  static constexpr std::string_view name = "ChangelogEntry";
  static constexpr auto fields = std::tuple{
      json::field("version", &R::version),
      json::field("date", &R::date),
      json::field("notes", &R::notes),
  };
};

template <>
struct qv::json::Record<qv::backend::ProfileRef> {
  using R = qv::backend::ProfileRef;
  static constexpr std::string_view name = "ProfileRef";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
  };
};
