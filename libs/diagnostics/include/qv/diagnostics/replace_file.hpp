#pragma once
// Whole-file writes for the reports and state files of this library. A replacement puts the bytes
// into a new file beside the target, created exclusively under the name ".tmp" followed by random
// letters and digits (never mistaken for a report), which is then renamed over the target: a crash
// in the middle leaves the old file or the new one whole, never a cut one. An overwrite writes the
// bytes into the file itself, truncated first, with no second file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::diagnostics {

struct FileFailure {
  std::error_code code;
  std::string message;  // the I/O error's text: "No space left on device (os error 28)"
};

// The system's text of an I/O error, as every I/O failure of the program reads it:
// "{} (os error {})". The log records that name a failed write carry this text alone.
FileFailure file_failure(std::error_code code);

// What a path without a parent folder fails with (code invalid_argument): the reports' folder, or
// the data folder of the usage statistics.
inline constexpr std::string_view kMissingReportFolder = "missing report directory";
inline constexpr std::string_view kMissingDataFolder = "missing data folder";

// Fails with `missing_folder` when the path has no parent.
std::expected<void, FileFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view missing_folder);

// The file created or truncated and written whole in place.
std::expected<void, FileFailure> overwrite_file(const std::filesystem::path& path, std::string_view bytes);

// A new file created exclusively (O_CREAT|O_EXCL) and written whole; false with `error` set when
// the name is taken (error == file_exists) or the write fails.
std::expected<void, FileFailure> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Reads at most `max_bytes` from the start of the file.
std::expected<std::string, FileFailure> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace qv::diagnostics
