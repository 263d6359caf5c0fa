#pragma once
// The ".qvprofile" file: a profile's share code with a readable summary (name, description, time
// of the export, one line per mod of its load order). Only the code is used when a file is read
// back; the rest only has to have the right shape.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/library_records/profile_record.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::commands {

inline constexpr std::string_view kProfileFileFormat = "quorvel-profile";
inline constexpr std::uint32_t kProfileFileFormatVersion = 1;
// A longer file is not read; a file of exactly this length is.
inline constexpr std::uint64_t kMaxProfileFileBytes = 4 * 1024 * 1024;
inline constexpr std::string_view kProfileFileTempExtension = "qvprofile.tmp";

namespace profile_file_text {
inline constexpr std::string_view too_large = "This file is too large to be a profile.";
inline constexpr std::string_view not_a_profile = "This isn't a Quorvel profile file (.qvprofile).";
inline constexpr std::string_view newer_version = "This profile file was made by a newer version of Quorvel.";
}  // namespace profile_file_text

struct ProfileFileMod {
  std::string ref;
  std::string name;
  std::string version;
  bool enabled = false;
  bool locked = false;
  std::uint32_t position = 0;
  friend bool operator==(const ProfileFileMod&, const ProfileFileMod&) = default;
};

struct ProfileFile {
  std::string format;
  std::uint32_t format_version = 0;
  std::string name;
  std::optional<std::string> description;
  std::string exported_at;
  std::string code;
  std::vector<ProfileFileMod> mods;
  friend bool operator==(const ProfileFile&, const ProfileFile&) = default;
};

// The file of a profile: its name and description, the current time in whole seconds, the code,
// and one line per load-order entry in load order.
ProfileFile build_profile_file(const backend::Profile& profile, std::string code, const backend::LoadOrder& order);

// The pretty text: two-space indentation, one member per line, members in the record's order,
// "description" null when absent, an empty "mods" as [], no line feed after the last brace.
std::string profile_file_to_text(const ProfileFile& file);

// Writes the text to "<target without extension>.qvprofile.tmp" (a link under that name is not
// followed), moves it over the target without flushing either. I/O failures as
// app_error_from_io; an existing target stays as it was when any step fails.
std::expected<void, backend::AppError> write_profile_file(const ProfileFile& file, const std::filesystem::path& target);

// Reads a profile file through one opened handle, opened without waiting: NOT_FOUND "File not
// found: {path}" when its metadata cannot be read; the metadata's size over the bound gives the
// too-large text before anything is read; a failing open or read VALIDATION "Couldn't read the
// file: {}" with the system's reason; at most the bound plus one byte is read (a file that grew is
// too large); then the JSON record (else the not-a-profile text) and its format and version (else
// the newer-version text).
std::expected<ProfileFile, backend::AppError> read_profile_file(const std::filesystem::path& path);

}  // namespace qv::commands

template <>
struct qv::json::Record<qv::commands::ProfileFileMod> {
  using R = qv::commands::ProfileFileMod;
  static constexpr std::string_view name = "ProfileFileMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),         json::field("name", &R::name),     json::field("version", &R::version),
      json::field("enabled", &R::enabled), json::field("locked", &R::locked), json::field("position", &R::position),
  };
};

template <>
struct qv::json::Record<qv::commands::ProfileFile> {
  using R = qv::commands::ProfileFile;
  static constexpr std::string_view name = "ProfileFile";
  static constexpr auto fields = std::tuple{
      json::field("format", &R::format),
      json::field("formatVersion", &R::format_version),
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("exportedAt", &R::exported_at),
      json::field("code", &R::code),
      json::field("mods", &R::mods, json::or_default),
  };
};
