#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::platform {

struct FileError {
  std::filesystem::path path;  // the file the failing step worked on
  std::error_code code;
  std::string message;  // e.g. "could not write /x/a.json.tmp: No space left on device"
};

// The temporary file used for `target`: its extension replaced by `temp_extension`
// ("settings.json" with "json.tmp" gives "settings.json.tmp"; "a" with "tmp" gives "a.tmp").
std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view temp_extension);

// Who may read a file the program writes: the user alone (0600: the program's own data and
// settings), or whoever the user's umask lets read what they create (a file the user exports).
enum class FileAccess { owner_only, as_umask_allows };

// Whether a write waits for its bytes to reach the disk: `synced` fsyncs the temporary file before
// the rename and the folder after it; `unsynced` leaves both to the system (a file the user exports,
// which the program never reads back on its own).
enum class FileFlush { synced, unsynced };

// Replaces `target` with `content` so that a crash leaves either the old or the new file whole:
// writes a temporary file beside it (temp_path_beside), flushes and fsyncs it, renames it over the
// target and fsyncs the folder (with FileFlush::unsynced neither fsync is made). A failure leaves the target untouched; a temporary file that could
// not be written whole is removed, one that could not be renamed over the target stays beside it.
// Once the new content is in place the write succeeds: a folder that can't be flushed then is
// only logged. The new file's mode follows `access` (the replaced file's mode is not kept). The
// temporary file is always a new one: a file standing at its name is removed, not written into, and
// a link there is refused.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                 std::string_view temp_extension = "tmp",
                                                 FileAccess access = FileAccess::owner_only,
                                                 FileFlush flush = FileFlush::synced);

// Reads a whole file as bytes.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

// fsyncs a folder so that a rename or a new entry in it survives a crash.
std::expected<void, FileError> sync_directory(const std::filesystem::path& dir);

}  // namespace qv::platform
