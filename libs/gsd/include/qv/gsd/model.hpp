#pragma once
// The core's strict view of a definition: what the core uses of the verified body. A different
// type from the definition document (qv::gsd::doc::Gsd), read from the same text by readers of
// its own (model_reader.hpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/gsd/channel.hpp"
#include "qv/gsd/root_kinds.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::gsd::model {

// The build status of the view; another order and stricter reading than doc::BuildStatus.
enum class GsdBuildStatus : std::uint8_t { Supported, Unknown, Deprecated, Prerelease };

struct GsdRoot {
  std::string path;
  std::optional<RootStrategy> strategy;  // never Unrecognised
  std::optional<std::string> requires_loader;
  std::optional<std::string> writable;  // held as written
  std::optional<std::string> pattern;
  bool operator==(const GsdRoot&) const = default;
};

using GsdRoots = std::map<std::string, GsdRoot>;

struct GsdBuild {
  std::vector<std::uint32_t> version;  // parsed game build version
  std::vector<std::string> exe_sha256;
  GsdBuildStatus status = GsdBuildStatus::Unknown;
  std::map<std::string, std::string> loaders;  // loader id -> version range text
  std::optional<bool> direct_launch;
  GsdRoots roots;
  bool operator==(const GsdBuild&) const = default;
};

struct GsdLoader {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> project;
  std::vector<std::string> footprint;
  bool operator==(const GsdLoader&) const = default;
};

struct GsdHeuristics {
  std::map<std::string, std::vector<std::string>> legacy_wizard;
  bool operator==(const GsdHeuristics&) const = default;

  // The heuristics where they stand in the body: an object (or the array of its one field);
  // other keys are skipped, null is refused.
  static json::Result<GsdHeuristics> deserialize(json::Reader& reader);
};

struct Gsd {
  std::uint32_t schema_version = 0;
  std::string game;
  std::uint64_t revision = 0;
  std::optional<GsdChannel> channel;
  std::vector<GsdBuild> builds;
  GsdRoots roots;
  std::vector<GsdLoader> loaders;
  GsdHeuristics heuristics;
  bool operator==(const Gsd&) const = default;
};

// A copy of the view in which the first build whose version equals `build` lays its roots over
// the top-level roots (replacing a root of the same name or adding it). Without a build, or
// without a matching one, the copy equals the view. The install and library operations that take
// the install's copy of the definition call it `definition_for_build`.
Gsd resolve_definition_for_build(const Gsd& view, const std::optional<std::vector<std::uint32_t>>& build);

}  // namespace qv::gsd::model
