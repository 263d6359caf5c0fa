#pragma once
// The program's own data (its library, logs, crash reports, installation id, settings) is the
// user's alone: the folders it creates for it are 0700 and the files 0600, whatever the umask
// would allow. Folders and files found open to others (an earlier version's) are made so with
// make_private.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

namespace qv::platform {

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `folder` and every missing folder above it, each one it creates with kPrivateFolderMode
// (as the desktop's base folder rules ask of a missing data folder). An existing folder is left
// as it is; an existing entry that is no folder is an error (not_a_directory).
std::error_code create_private_folders(const std::filesystem::path& folder);

// Creates `file` empty with kPrivateFileMode when nothing is there yet (never following a link);
// an existing file is left as it is. For files another library creates with its own mode (a
// SQLite database, which also gives its journal files the database's mode).
std::error_code create_private_file(const std::filesystem::path& file);

// Whether users other than the owner may list or enter `folder` (any read or search bit for the
// group or the others); false when it cannot be read.
bool open_to_others(const std::filesystem::path& folder);

// Takes every right of the group and the others from `path` when it is a folder or a regular file
// of this user that gives them any: a folder becomes kPrivateFolderMode; a file is replaced by a
// copy of kPrivateFileMode (its bytes and times, made beside it and renamed over it), so that a
// reader that opened it earlier sees nothing written to it from then on. A link is never followed,
// and an entry of another user or of another kind is left as it is. True when something changed;
// false when there was nothing to change or nothing is there. The mode is read again once changed:
// a file system that keeps fixed modes lets the chmod succeed and changes nothing, which is the
// error operation_not_supported (a file is then left as it was).
std::expected<bool, std::error_code> make_private(const std::filesystem::path& path);

}  // namespace qv::platform
