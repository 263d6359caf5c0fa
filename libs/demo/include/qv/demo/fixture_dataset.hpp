#pragma once
// The demo's built-in data set: creators, mods with their starting library state, dependencies,
// change histories and the program release the demo announces. The text is compiled into the
// program (libs/demo/data/demo-mods.json) and read anew on every load.
//
// Every record is an object read by key: unknown keys are skipped with their value, a key given
// twice fails with "duplicate field `{}`", the first missing required key (in declaration order)
// with "missing field `{}`"; any other JSON type is refused. A mod may also be given as an array
// of its values in declaration order, and an enumerated value as an object whose one member names
// it with null: the mod fixture's reader takes both forms, although the data set's own account of
// its records speaks of objects and texts only.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::demo {

using backend::CompatStatus;
using backend::ModKind;
using backend::DependencyRelation;

// One mod of the data set.
struct FixtureMod {
  std::string ref;  // "owner/slug"
  std::string name;
  std::string summary;
  std::string description;
  ModKind kind = ModKind::AssetPack;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::string version;
  std::uint64_t size_bytes = 0;
  std::string art;
  std::uint64_t downloads = 0;
  double rating = 0.0;
  std::uint32_t ratings = 0;
  bool installed = false;
  std::optional<bool> enabled;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<std::string> installed_at;
  std::string updated_at;
  std::optional<std::uint32_t> load_order;  // from 1
  std::optional<std::string> latest_version;
  std::optional<bool> has_code;

  // One mod from a reader standing before a value; the reader is left behind it.
  static json::Status parse(json::Reader& reader, FixtureMod& out);
  friend bool operator==(const FixtureMod&, const FixtureMod&) = default;
};

struct FixtureCreator {
  std::string handle;
  std::string display_name;
  bool verified = false;
  friend bool operator==(const FixtureCreator&, const FixtureCreator&) = default;
};

struct FixtureDep {
  std::string ref;  // a mod reference, or "loader:" and a loader's slug
  std::string range;
  DependencyRelation relation = DependencyRelation::Required;
  friend bool operator==(const FixtureDep&, const FixtureDep&) = default;
};

struct FixtureChangelog {
  std::string version;
  std::string date;  // year-month-day
  std::string notes;
  friend bool operator==(const FixtureChangelog&, const FixtureChangelog&) = default;
};

struct FixtureRelease {
  std::string version;
  std::vector<std::string> highlights;
  friend bool operator==(const FixtureRelease&, const FixtureRelease&) = default;
};

struct FixtureDataset {
  std::string game_build;
  std::vector<FixtureCreator> creators;
  std::vector<FixtureMod> mods;
  std::map<std::string, std::vector<FixtureDep>> dependencies;  // by mod reference
  std::map<std::string, std::vector<FixtureChangelog>> changelog;  // newest first
  FixtureRelease app_release;
  friend bool operator==(const FixtureDataset&, const FixtureDataset&) = default;
};

// "required", "optional" or "incompatible" (or an object naming one of them with null).
json::Status read_dependency_relation(json::Reader& reader, DependencyRelation& out);

// A data set from a whole JSON text.
json::Result<FixtureDataset> read_demo_dataset(std::string_view text);

// The built-in text, byte for byte as libs/demo/data/demo-mods.json holds it.
std::string_view demo_dataset_text();

// The built-in data set. A text that does not read is a defect of the build; the error is
// "shared/fixtures/demo-mods.json matches the demo schema: " followed by the reader's error.
std::expected<FixtureDataset, std::string> load_demo_dataset();
// The same over another text (the fatal message of a broken data set).
std::expected<FixtureDataset, std::string> load_demo_dataset_text(std::string_view text);

}  // namespace qv::demo
