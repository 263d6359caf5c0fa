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

// The entries of the database's folder whose names begin with "{db name}.{reason}-" (the copies,
// their moved "-wal" logs, and any other file named the same way), newest first by modification
// time (equal times: the greater path first).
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

// Moves the database file (and its write-ahead log) to "{db}.{tag}-{stamp}", deletes the "-shm"
// index and prunes older copies of the tag. An error after the rename of the file itself comes
// with the file already moved.
std::expected<std::filesystem::path, std::error_code> move_database_aside(const std::filesystem::path& db_path,
                                                                        std::string_view tag);

namespace testing {
// Replaces the rename used by `move_database_aside` (nullptr restores the real one).
void set_rename_hook(std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> hook);
}  // namespace testing

}  // namespace qv::store
