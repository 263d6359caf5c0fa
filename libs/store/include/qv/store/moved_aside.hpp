// Copies of "library.db" moved aside (a damaged file, or the library before a reset) and the pruning
// that keeps the two newest of each reason.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::store {

struct MovedAsideCopy {
  std::filesystem::file_time_type modified;
  std::filesystem::path path;
};

// The program's own moved-aside copies of a reason and their "-wal"/"-shm" side files, newest first
// by modification time (equal times: the greater path first). Only names of the form
// "{db name}.{reason}-{YYYYMMDD}T{HHMMSSmmm}Z", optionally followed by "-wal" or "-shm", are listed:
// another file that merely shares the prefix is never the program's copy, and the pruning would
// delete it (notes the player saved as "library.db.damaged-notes.txt", say).
std::vector<MovedAsideCopy> list_moved_aside_copies(const std::filesystem::path& db_path, std::string_view reason);

// A main copy is an entry whose path does not end in "-wal" (bytes, case-sensitive): only a copy's
// moved write-ahead log is passed over; a "-shm" entry counts as a copy.
bool is_main_copy(const std::filesystem::path& path);

// Walks the list, handing out main copies and passing over "-wal" entries.
class MainCopies {
 public:
  explicit MainCopies(std::vector<MovedAsideCopy> entries) : entries_(entries.begin(), entries.end()) {}
  // Consumes entries until `count` main copies went by; returns how many were still missing.
  std::size_t skip(std::size_t count);
  // The next main copy, or nothing when the entries ran out.
  std::optional<MovedAsideCopy> next();

 private:
  std::deque<MovedAsideCopy> entries_;
};

// Keeps the two newest copies of the reason (`just_made` always counts as one of them and is never
// removed: it keeps the modification time of the database it was, which may be older than the
// copies', and deleting it would delete the file just moved aside) and removes the older ones with
// their side files.
void prune_moved_aside_copies(const std::filesystem::path& db_path, std::string_view reason,
                              const std::filesystem::path& just_made);

// Deletes the file and the same path followed by "-wal" and "-shm"; every failure is ignored.
void remove_database_files(const std::filesystem::path& path);

// Why a move aside failed. `moved_to` is set when the database file is no longer at its path (it
// moved and could not be moved back): it lies there.
struct MoveAsideFailure {
  std::filesystem::path path;  // the file the failing operation was about
  std::error_code error;
  std::optional<std::filesystem::path> moved_to;
  std::string message() const;
};

// Moves the database file (and its write-ahead log) to "{db}.{tag}-{stamp}", deletes the "-shm"
// index and prunes older copies of the tag. Either everything moved or, after a failure, the file is
// put back where it was (unless that fails too: see `moved_to`): a failure reported while the file
// lies aside would leave no library at its path, and the next start would begin an empty one as
// though the player had none. Two moves within one millisecond get different names (the second
// would replace the first copy); a log that cannot be moved is copied, and never deleted without a
// copy: its committed transactions belong to the file.
std::expected<std::filesystem::path, MoveAsideFailure> move_database_aside(const std::filesystem::path& db_path,
                                                                         std::string_view tag);

namespace testing {
// Replaces the rename used by `move_database_aside` (nullptr restores the real one).
void set_rename_hook(std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> hook);
}  // namespace testing

}  // namespace qv::store
