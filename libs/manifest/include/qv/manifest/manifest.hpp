#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/manifest/launch/native_spec.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/relations.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"

namespace qv::manifest {

struct ManifestOutcome;

struct Author {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> role;
  friend bool operator==(const Author&, const Author&) = default;
};

struct Links {
  std::optional<std::string> homepage;
  std::optional<std::string> source;
  std::optional<std::string> issues;
  std::optional<std::string> discord;
  std::optional<std::string> donate;
  bool empty() const { return !homepage && !source && !issues && !discord && !donate; }
  friend bool operator==(const Links&, const Links&) = default;
};

// The game a package is for and the builds it supports.
struct Game {
  std::string id;
  GameBuilds builds;
  friend bool operator==(const Game&, const Game&) = default;
};

// The package manifest "quorvel.json".
struct Manifest {
  std::optional<std::string> schema;  // "$schema"
  std::uint32_t schema_version = 0;
  RefParts id;
  std::string name;
  platform::Version version;
  std::string summary;
  std::vector<Author> authors;
  std::string license;
  Links links;
  PackageKind kind = PackageKind::AssetPack;
  std::vector<Category> categories;
  std::vector<std::string> tags;
  Game game;
  std::vector<Dependency> dependencies;
  std::vector<Conflict> conflicts;
  LoadOrderHints load_order;
  std::vector<DependencyId> provides;
  std::optional<LaunchSpec> launch;
  std::optional<NativeSpec> native;
  std::vector<std::string> launcher_conflicts;
  std::vector<InstallRule> install;
  std::vector<ModOption> options;
  std::vector<ContentWarning> content_warnings;
  // Every other top-level key with its value, ordered by key bytes.
  std::map<std::string, json::JsonValue> extra_fields;

  // Writes the manifest as a JSON object and sends it through check_and_decode_manifest, so that a
  // stored manifest is tested again by the current checks. The manifest that comes back is decoded
  // from the written object.
  ManifestOutcome to_json_value() const;
  // Reads a manifest from a parsed JSON value (an object; a package's "quorvel.json" after its
  // checks). The error is the reader's text, without position.
  static std::expected<Manifest, std::string> deserialize(const json::JsonValue& value);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace qv::manifest
