#pragma once
// The definition document: the full body of a definition as the lenient reader reads it. Keys a
// record does not name are kept in its `extra` map. A different type from the core's view
// (qv::gsd::model::Gsd).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/gsd/channel.hpp"
#include "qv/gsd/root_kinds.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::gsd::doc {

// JSON values of keys a record does not name, ordered by key bytes.
using Extra = std::map<std::string, json::JsonValue>;

struct SteamStore {
  std::optional<std::string> app_id;
  std::optional<std::string> launch;
  std::optional<std::string> launch_with_args;
  std::vector<std::string> install_dir_names;
  Extra extra;
  bool operator==(const SteamStore&) const = default;
};

struct EpicStore {
  std::optional<std::string> catalog_item_id;
  std::optional<std::string> app_name;
  std::optional<std::string> launch;
  Extra extra;
  bool operator==(const EpicStore&) const = default;
};

struct RockstarStore {
  std::optional<std::string> registry_key;
  std::optional<std::string> registry_value;
  std::vector<std::string> default_paths;
  std::optional<std::string> launcher_exe;
  std::vector<std::string> launcher_args;
  Extra extra;
  bool operator==(const RockstarStore&) const = default;
};

struct Stores {
  std::optional<SteamStore> steam;
  std::optional<EpicStore> epic;
  std::optional<RockstarStore> rockstar;
  Extra extra;
  bool operator==(const Stores&) const = default;
};

struct RootDef {
  std::string path;
  std::optional<RootStrategy> strategy;  // Unrecognised for a name this version does not know
  std::optional<std::string> requires_loader;
  std::optional<RootWritable> writable;
  std::optional<std::string> pattern;
  Extra extra;
  bool operator==(const RootDef&) const = default;
};

using RootDefs = std::map<std::string, RootDef>;

// Support status of a build in the document; unknown strings read as Unknown.
enum class BuildStatus : std::uint8_t { Supported, Deprecated, Prerelease, Unknown };
enum class BuildSource : std::uint8_t { Official, Unofficial };

struct BuildEntry {
  std::string version;
  std::vector<std::string> exe_sha256;
  BuildStatus status = BuildStatus::Unknown;
  BuildSource source = BuildSource::Official;
  std::optional<std::string> released;
  std::optional<std::string> notes;
  std::optional<bool> direct_launch;
  std::map<std::string, std::string> loaders;
  RootDefs roots;
  Extra extra;
  bool operator==(const BuildEntry&) const = default;
};

struct LoaderDef {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> project;
  std::optional<std::string> notes;
  std::vector<std::string> footprint;
  Extra extra;
  bool operator==(const LoaderDef&) const = default;
};

struct LaunchModeDef {
  std::vector<std::string> args;
  Extra extra;
  bool operator==(const LaunchModeDef&) const = default;
};

struct Heuristics {
  std::map<std::string, std::vector<std::string>> legacy_wizard;
  Extra extra;
  bool operator==(const Heuristics&) const = default;
};

struct RevocationsRef {
  std::string url;
  bool operator==(const RevocationsRef&) const = default;
};

struct Gsd {
  std::uint32_t schema_version = 0;
  std::string game;
  std::optional<std::string> display_name;
  std::optional<GsdChannel> channel;
  std::uint64_t revision = 0;
  std::optional<std::string> min_app_version;
  Stores stores;
  std::vector<std::string> executables;
  std::vector<std::string> process_names;
  std::vector<BuildEntry> builds;
  std::map<std::string, LaunchModeDef> launch_modes;
  std::vector<LoaderDef> loaders;
  RootDefs roots;
  Heuristics heuristics;
  std::optional<RevocationsRef> revocations;
  Extra extra;
  bool operator==(const Gsd&) const = default;

  // Reads the document where the reader stands: one object whose keys are matched exactly, each
  // named key once, the others kept in `extra`. Touches nothing else.
  static std::expected<Gsd, json::Error> deserialize(json::Reader& reader);
};

}  // namespace qv::gsd::doc
