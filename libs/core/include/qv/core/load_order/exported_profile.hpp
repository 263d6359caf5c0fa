#pragma once
// A profile as a share code carries it: its name, description and mods with version, state and
// chosen options; and the share code itself, "qvp1." followed by the base64url text of the
// record's compact JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;

inline constexpr std::uint32_t kExportedProfileVersion = 1;
inline constexpr std::string_view kProfileCodeTag = "qvp1.";
inline constexpr std::string_view kInvalidProfileCode = "This is not a valid profile code.";
inline constexpr std::string_view kNewerProfileCode = "This profile code was made by a newer version of Quorvel.";

struct ExportedEntry {
  manifest::RefParts ref;
  platform::Version version;
  bool enabled = true;
  bool locked = false;  // whether the mod is locked in its load-order place
  manifest::OptionValues options;
  friend bool operator==(const ExportedEntry&, const ExportedEntry&) = default;
};

struct ExportedProfile {
  std::uint32_t v = kExportedProfileVersion;  // the layout of the record; written as 1 always
  std::string name;
  std::optional<std::string> description;
  std::vector<ExportedEntry> mods;
  friend bool operator==(const ExportedProfile&, const ExportedProfile&) = default;
};

// Reads the record from JSON text (only blanks may follow); any "v" reads.
json::Result<ExportedProfile> read_exported_profile(std::string_view text);
json::Result<ExportedEntry> read_exported_entry(std::string_view text);

// Compact JSON: "v" (always 1), "name", "description" (only when there is one), "mods"; each
// entry "ref", "version", "enabled", "locked" (only when locked), "options" (by option id, only
// when there are values).
std::string write_exported_profile(const ExportedProfile& profile);

// The share code of a profile.
std::string encode_profile_code(const ExportedProfile& profile);
// Reads a share code (blanks around it are ignored). A malformed code, or JSON that is no
// ExportedProfile, fails with Validation "This is not a valid profile code."; a record whose "v"
// is not 1 with "This profile code was made by a newer version of Quorvel.". Importing the record
// as a profile is the profile operations' work.
CoreResult<ExportedProfile> decode_profile_code(std::string_view code);

}  // namespace qv::core
