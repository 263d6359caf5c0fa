#pragma once
// The web service's records of a mod and of its versions, as the core's install planning hands
// them on. Only what the core reads of them is declared here; the web API client fills them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/install/dependency_relation.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

// A dependency a published version declares; the texts are kept as the service sent them.
struct RemoteDependency {
  std::string mod_ref;  // a mod reference or a capability ("loader:…", "launcher:…"), not parsed
  std::string range;    // empty when the service sent none
  DependencyRelation relation = DependencyRelation::Required;
  bool operator==(const RemoteDependency&) const = default;
};

// The community's votes on whether a version works with one game build.
struct BuildVotes {
  manifest::BuildVersion build;
  std::uint32_t votes_up = 0;
  std::uint32_t votes_down = 0;
  bool operator==(const BuildVotes&) const = default;
};

// The details of one published version.
struct RemoteVersionDetail {
  std::vector<RemoteDependency> dependencies;
  std::vector<manifest::BuildVersion> amended_builds;  // builds the service added, sorted
  std::vector<BuildVotes> build_votes;
  std::optional<manifest::ScanStatus> scan_status;  // of the version's main file
  bool operator==(const RemoteVersionDetail&) const = default;
};

// One entry of a mod's list of published versions.
struct RemoteVersion {
  std::string id;  // the web service's id of the version
  platform::Version version;
  manifest::BuildRequirement game_builds;  // the builds the version declares; empty text: any build
  platform::TimePoint published_at{};
  std::optional<std::string> changelog;
  std::uint64_t size_bytes = 0;
  bool has_code = false;
  std::vector<manifest::BuildVersion> amended_builds;  // filled for the mod's latest version only
  bool operator==(const RemoteVersion&) const = default;
};

// One mod of the catalogue.
struct RemoteMod {
  manifest::RefParts mod_ref;
  manifest::PackageKind kind = manifest::PackageKind::AssetPack;
  std::string name;
  std::string summary;
  std::string author;  // the creator's shown name; empty when the mod has no author
  std::optional<bool> verified_creator;
  std::vector<manifest::ModCategory> categories;  // the recognised names, in the service's order
  std::optional<std::string> description;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> hero_image_url;
  std::vector<RemoteVersion> versions;  // published versions in the order of the listing
  bool operator==(const RemoteMod&) const = default;
};

}  // namespace qv::core
