#pragma once
// The library records the core exchanges with its library repository. They name a mod by its
// install and its reference, never by a row id of the store. The library's own operations call
// them by other names: `ModRecord` is StoredMod, `VersionRecord` StoredVersion, `VersionFile`
// StoredVersionFile and `ProfileRecord` StoredProfile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/manifest/manifest.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

using manifest::LaunchBinding;
using manifest::RemoteMeta;

// One game install.
struct StoredInstall {
  std::string id;
  InstallStore store = InstallStore::Manual;
  std::filesystem::path root;          // the game folder
  std::filesystem::path staging_root;  // the library's staging folder for this install
  std::optional<std::filesystem::path> documents_dir;
  std::optional<manifest::BuildVersion> build_version;
  BuildStatus build_status = BuildStatus::Unknown;
  std::optional<Digest> exe_hash;  // SHA-256 of the game executable
  DeployPreference method_preference = DeployPreference::Auto;
  std::optional<manifest::BuildVersion> last_seen_build;
  std::optional<LaunchBinding> launch;
  bool is_active = false;
  platform::TimePoint added_at{};
  bool operator==(const StoredInstall&) const = default;
};

// One mod of a game install (also called the mod record, `ModRecord`, where the library's
// services and views read it).
struct StoredMod {
  std::string install_id;
  manifest::RefParts mod_ref;
  std::string name;
  ModSource source = ModSource::Local;
  std::vector<manifest::Category> categories;
  UpdatePolicy update_policy = UpdatePolicy::Notify;
  std::optional<platform::Version> pinned_version;
  std::optional<std::string> notes;
  bool operator==(const StoredMod&) const = default;
};

// One installed version of a mod (also called the version record, `VersionRecord`, where the
// library's services and views read it).
struct StoredVersion {
  std::string id;
  std::string install_id;
  manifest::RefParts mod_ref;
  platform::Version version;
  manifest::Manifest manifest;
  std::optional<Digest> package_sha256;
  std::filesystem::path staging_path;
  std::uint64_t size = 0;
  std::uint64_t files_count = 0;
  platform::TimePoint installed_at{};
  std::optional<RemoteMeta> remote_meta;
};

// One file of an installed version, by its path inside the package (also called the version
// file, `VersionFile`, where the library's services read it).
struct StoredVersionFile {
  std::string path;
  std::uint64_t size = 0;
  std::optional<Digest> hash;  // SHA-256
  bool operator==(const StoredVersionFile&) const = default;
};

// One entry of a profile: which version of a mod, enabled, locked in place, with option values.
struct ProfileEntry {
  manifest::RefParts mod_ref;
  std::string version_id;
  manifest::OptionValues options;
  bool enabled = false;
  bool locked = false;
  bool operator==(const ProfileEntry&) const = default;
};

// A named, ordered set of entries of one game install (also called the profile record,
// `ProfileRecord`, where the library's services and the load order read it).
struct StoredProfile {
  std::string id;
  std::string install_id;
  std::string name;
  std::optional<std::string> description;
  bool is_active = false;
  platform::TimePoint created_at{};
  platform::TimePoint updated_at{};
  std::vector<ProfileEntry> entries;
  bool operator==(const StoredProfile&) const = default;
};

// The names the library's services, views, profiles, load order and install steps give these
// records in their own signatures (the install context, the load-order context, the profile
// operations, the staging of a version and the plan execution).
using ModRecord = StoredMod;
using VersionRecord = StoredVersion;
using VersionFile = StoredVersionFile;
using ProfileRecord = StoredProfile;

}  // namespace qv::core_types
