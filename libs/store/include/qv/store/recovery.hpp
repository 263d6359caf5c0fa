// Start of the library: open "library.db", and put the newest usable snapshot in place of a damaged
// file; the reset that moves the library aside.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/library_db.hpp"
#include "qv/store/moved_aside.hpp"

namespace qv::store {

struct RestoredFrom {
  std::filesystem::path backup;
  std::filesystem::path damaged;
  std::string problem;
  std::optional<std::filesystem::file_time_type> backup_modified;
};

struct OpenedLibrary {
  std::shared_ptr<LibraryDb> db;
  std::optional<RestoredFrom> restored;
};

enum class OpenFailureReason : std::uint8_t { Damaged = 0, TooNew = 1, Unavailable = 2 };


struct LibraryOpenFailure {
  std::string message;
  OpenFailureReason reason;
};

std::expected<OpenedLibrary, LibraryOpenFailure> restore_library_db(const std::filesystem::path& db_path);

// The rows of "PRAGMA integrity_check" that are not "ok" (empty for a healthy file).
StoreResult<std::vector<std::string>> integrity_problems(LibraryDb& db);

// Moves the library aside with the tag "reset"; nothing when there was no database file.
std::expected<std::optional<std::filesystem::path>, std::error_code> reset_library_database(
    const std::filesystem::path& db_path);

}  // namespace qv::store
