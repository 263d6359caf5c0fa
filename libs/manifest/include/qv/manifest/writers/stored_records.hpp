#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::manifest {

// The malware-scan state of a version.
enum class ScanStatus { Clean, Pending, Flagged };
std::string_view name_of(ScanStatus status);

// Community compatibility reports for one game build.
struct CommunityReports {
  BuildVersion build;
  std::uint32_t works = 0;
  std::uint32_t broken = 0;
  friend bool operator==(const CommunityReports&, const CommunityReports&) = default;
};

// What the web service last said about an installed version (column remote_meta_json).
struct RemoteMeta {
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> hero_image_url;
  std::optional<std::string> author;
  std::vector<BuildVersion> amended_builds;
  std::optional<bool> has_code;
  // Held wide: the record keeps whatever date the service reported, any year from 0 to 9999.
  std::optional<platform::WideTime> published_at;
  std::optional<std::string> changelog;
  std::optional<std::string> description;
  std::vector<CommunityReports> community;
  std::optional<bool> verified_creator;
  std::optional<ScanStatus> scan_status;

  // Reads the record from the value parsed out of the column, which it takes over. The failure is
  // the reader's text.
  static std::expected<RemoteMeta, std::string> from_json_value(json::JsonValue value);
  friend bool operator==(const RemoteMeta&, const RemoteMeta&) = default;
};

// A launch method as a launcher package declares it.
struct ManifestLaunchMethod {
  RefParts id;
  std::string name;
  platform::Version version;
  std::string summary;
  GameBuilds builds;
  std::vector<std::string> provides;
  LaunchSpec launch;
  std::vector<ModOption> options;
  // Reads the record from JSON text (or a parsed value).
  static std::expected<ManifestLaunchMethod, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const ManifestLaunchMethod&, const ManifestLaunchMethod&) = default;
};

// The launch method bound to one game install (column launch_json).
struct LaunchBinding {
  ManifestLaunchMethod definition;
  std::optional<std::string> program;  // the program path; must be valid UTF-8 to be stored
  OptionValues options;

  // Reads the column's text: one record with only white space around it. The failure is the
  // reader's text with its position.
  static std::expected<LaunchBinding, std::string> from_json_text(std::string_view text);
  friend bool operator==(const LaunchBinding&, const LaunchBinding&) = default;
};

// Reads a mod's chosen option values from a JSON object. The failure is the reader's text.
std::expected<OptionValues, std::string> option_values_from_json_value(const json::JsonValue& value);

// Writers of the stored texts.
std::string write_remote_meta(const RemoteMeta& meta);
// Fails only with "path contains invalid UTF-8 characters" for a program path that is not UTF-8.
std::expected<std::string, std::string> write_launch_binding(const LaunchBinding& binding);
void write_option_value(std::string& out, const OptionValue& value);
// An object of option id to value, in byte order of the ids ("{}" when empty).
void write_option_values(std::string& out, const OptionValues& values);
// "2024-05-01T12:00:00.500Z": no fraction for whole seconds, else 3, 6 or 9 digits.
std::string format_stored_time(const platform::WideTime& time);

}  // namespace qv::manifest
