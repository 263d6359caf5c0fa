#include "qv/store/recovery.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "log_targets.hpp"
#include "path_exists.hpp"

namespace qv::store {

namespace fs = std::filesystem;

namespace {

bool is_damage(const StoreError& e) {
  int code = e.sqlite_primary_code();
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string join(const std::vector<std::string>& rows, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += sep;
    out += rows[i];
  }
  return out;
}

StoreResult<std::vector<std::string>> problems_of(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA integrity_check");
  if (!stmt) return std::unexpected(store_error_from_sqlite(stmt.error()));
  std::vector<std::string> problems;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(store_error_from_sqlite(row.error()));
    if (!*row) break;
    auto text = stmt->text(0);
    if (!text) return std::unexpected(store_error_from_sqlite(text.error()));
    if (*text != "ok") problems.push_back(std::move(*text));
  }
  return problems;
}

// Opens the copy under test without creating it and without pragmas; checks its version and integrity.
StoreResult<void> check_copy(const fs::path& copy) {
  auto opened = Connection::open(copy, OpenMode::ReadWrite);
  if (!opened) return std::unexpected(store_error_from_sqlite(opened.error()));
  auto version = read_user_version(*opened);
  if (!version) return std::unexpected(version.error());
  if (*version < 1 || *version > kLatestSchemaVersion) {
    return std::unexpected(StoreError(StoreError::InvalidValue{"user_version", std::to_string(*version)}));
  }
  auto problems = problems_of(*opened);
  if (!problems) return std::unexpected(problems.error());
  if (!problems->empty()) return std::unexpected(StoreError(StoreError::Constraint{problems->front()}));
  return {};
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) { return fs::path(p.native() + std::string(suffix)); }

}  // namespace

StoreResult<std::vector<std::string>> integrity_problems(LibraryDb& db) {
  auto guard = db.lock();
  if (!guard) return std::unexpected(guard.error());
  return problems_of(guard->conn());
}

std::expected<OpenedLibrary, LibraryOpenFailure> restore_library_db(const fs::path& db_path) {
  std::string problem;
  {
    auto opened = open_library_db(db_path, MIGRATIONS);
    if (!opened) {
      const StoreError& e = opened.error();
      if (e.is<StoreError::SchemaTooNew>()) return std::unexpected(LibraryOpenFailure{e.message(), OpenFailureReason::TooNew});
      if (!is_damage(e)) return std::unexpected(LibraryOpenFailure{e.message(), OpenFailureReason::Unavailable});
      problem = e.message();
    } else {
      auto problems = integrity_problems(**opened);
      if (!problems) {
        if (!is_damage(problems.error())) {
          return std::unexpected(LibraryOpenFailure{problems.error().message(), OpenFailureReason::Unavailable});
        }
        problem = problems.error().message();
      } else if (problems->empty()) {
        return OpenedLibrary{std::move(*opened), std::nullopt};
      } else {
        problem = join(*problems, "; ");
      }
    }
  }  // the damaged file's connection is closed here

  qv::platform::log_error(kTargetRecovery, "library.db is damaged",
                          {{"path", path_text_lossy(db_path)}, {"problem", problem}});
  const fs::path tmp = with_suffix(db_path, ".restore-tmp");
  for (const auto& snapshot : list_snapshots(db_path)) {
    const std::string backup_text = path_text_lossy(snapshot.path);
    remove_database_files(tmp);
    std::error_code copy_error;
    fs::copy_file(snapshot.path, tmp, fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) {
      qv::platform::log_warn(kTargetRecovery, "could not copy the backup",
                             {{"backup", backup_text}, {"error", copy_error.message()}});
      continue;
    }
    auto checked = check_copy(tmp);
    {
      std::error_code ignored;
      fs::remove(with_suffix(tmp, "-wal"), ignored);
      fs::remove(with_suffix(tmp, "-shm"), ignored);
    }
    if (!checked) {
      qv::platform::log_warn(kTargetRecovery, "backup unusable", {{"backup", backup_text}, {"why", checked.error().message()}});
      remove_database_files(tmp);
      continue;
    }

    auto moved = move_database_aside(db_path, "damaged");
    if (!moved) {
      remove_database_files(tmp);
      return std::unexpected(LibraryOpenFailure{
          fmt::format("{} (the damaged file couldn't be moved aside: {})", problem, moved.error().message()),
          OpenFailureReason::Damaged});
    }
    const fs::path damaged = *moved;

    std::error_code rename_error;
    fs::rename(tmp, db_path, rename_error);
    if (rename_error) {
      remove_database_files(tmp);
      std::error_code ignored;
      fs::rename(damaged, db_path, ignored);
      return std::unexpected(LibraryOpenFailure{
          fmt::format("{} (restoring {} failed: {})", problem, backup_text, rename_error.message()),
          OpenFailureReason::Damaged});
    }

    auto reopened = open_library_db(db_path, MIGRATIONS);
    if (!reopened) {
      return std::unexpected(LibraryOpenFailure{
          fmt::format("{} (the restored backup {} didn't open: {})", problem, backup_text, reopened.error().message()),
          OpenFailureReason::Damaged});
    }
    qv::platform::log_warn(kTargetRecovery, "library.db restored from a backup",
                           {{"backup", backup_text}, {"damaged", path_text_lossy(damaged)}});
    return OpenedLibrary{std::move(*reopened), RestoredFrom{snapshot.path, damaged, problem, snapshot.modified}};
  }
  return std::unexpected(LibraryOpenFailure{problem, OpenFailureReason::Damaged});
}

std::expected<std::optional<fs::path>, std::error_code> reset_library_database(const fs::path& db_path) {
  if (!detail::exists_no_throw(db_path)) {
    for (const char* suffix : {"-wal", "-shm"}) {
      fs::path side = with_suffix(db_path, suffix);
      std::error_code remove_error;
      fs::remove(side, remove_error);
      if (remove_error && remove_error != std::errc::no_such_file_or_directory) {
        return std::unexpected(remove_error);
      }
    }
    return std::optional<fs::path>{};
  }
  auto moved = move_database_aside(db_path, "reset");
  if (!moved) return std::unexpected(moved.error());
  qv::platform::log_warn(kTargetRecovery, "library.db reset", {{"copy", path_text_lossy(*moved)}});
  return std::optional<fs::path>(*moved);
}

}  // namespace qv::store
