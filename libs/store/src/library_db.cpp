#include "qv/store/library_db.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <sqlite3.h>

#include "log_targets.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/system/private_files.hpp"
#include "row_support.hpp"

namespace qv::store {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_next_token{1};

std::string db_file_name(const fs::path& db_path) {
  auto name = db_path.filename();
  return name.empty() ? std::string("library.db") : path_text_lossy(name);
}

}  // namespace

// ---- ConnectionLock

ConnectionLock::ConnectionLock(LibraryDb* db, std::unique_lock<std::mutex> lock)
    : db_(db), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

ConnectionLock::ConnectionLock(ConnectionLock&& o) noexcept
    : db_(o.db_), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {}

ConnectionLock::~ConnectionLock() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) db_->poisoned_ = true;
}

Connection& ConnectionLock::conn() { return db_->conn_; }

// ---- LibraryDb

LibraryDb::LibraryDb(fs::path path, Connection conn) : path_(std::move(path)), conn_(std::move(conn)) {}

StoreResult<ConnectionLock> LibraryDb::lock() {
  std::unique_lock guard(conn_mutex_);
  if (poisoned_) return std::unexpected(StoreError(StoreError::Poisoned{}));
  return ConnectionLock(this, std::move(guard));
}

StoreResult<std::int64_t> LibraryDb::schema_version() {
  auto guard = lock();
  if (!guard) return std::unexpected(guard.error());
  return read_user_version(guard->conn());
}

StoreResult<std::uint64_t> LibraryDb::data_version() {
  auto guard = lock();
  if (!guard) return std::unexpected(guard.error());
  Connection& conn = guard->conn();
  std::int64_t changes = conn.total_changes();
  auto dv = conn.query_int64("PRAGMA data_version");
  if (!dv) return db_fail(dv.error());
  changes -= static_cast<std::int64_t>(unwatched_changes_.load());
  std::lock_guard state_guard(change_mutex_);
  if (change_state.token == 0 || change_state.changes != changes || change_state.data_version != *dv) {
    change_state.token = g_next_token.fetch_add(1);
    change_state.changes = changes;
    change_state.data_version = *dv;
  }
  return change_state.token;
}

StoreResult<void> LibraryDb::vacuum_into(const fs::path& target) {
  auto guard = lock();
  if (!guard) return std::unexpected(guard.error());
  return qv::store::vacuum_into(guard->conn(), target);
}

// ---- Free operations

StoreResult<std::int64_t> read_user_version(Connection& conn) {
  auto v = conn.query_int64("PRAGMA user_version");
  if (!v) return db_fail(v.error());
  return *v;
}

StoreResult<void> vacuum_into(Connection& conn, const fs::path& target) {
  // A refusal names the target as given.
  if (auto given = path_to_text(target); !given) return std::unexpected(given.error());
  // The absolute path, as the connection opens its file: never read as a "file:" URI.
  std::error_code absolute_ec;
  fs::path absolute = fs::absolute(target, absolute_ec);
  auto text = path_to_text(absolute_ec ? target : absolute);
  if (!text) return std::unexpected(text.error());
  // The copy is the user's alone, like the library: SQLite fills an empty file it finds there.
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(target, ec));
  if (!existed) {
    if (auto created = platform::create_private_file(target)) return std::unexpected(StoreError(StoreError::Io{target, created}));
  }
  auto r = conn.execute("VACUUM INTO ?1", {*text});
  if (!r) {
    if (!existed) fs::remove(target, ec);
    return db_fail(r.error());
  }
  return {};
}

fs::path snapshot_path(const fs::path& db_path, std::int64_t version) {
  std::string name = fmt::format("{}.bak-v{}-{}", db_file_name(db_path), version, copy_stamp(precise_utc_now()));
  return db_path.parent_path() / name;
}

std::vector<DatabaseCopy> list_database_copies(const fs::path& db_path, std::string_view tag) {
  std::vector<DatabaseCopy> out;
  if (db_path.filename().empty()) return out;
  fs::path folder = db_path.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix = fmt::format("{}.{}", path_text_lossy(db_path.filename()), tag);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::string name = path_text_lossy(entry.path().filename());
    if (!name.starts_with(prefix)) continue;
    std::error_code tec;
    auto modified = entry.last_write_time(tec);
    if (tec) continue;
    out.push_back({modified, entry.path()});
  }
  std::stable_sort(out.begin(), out.end(), [](const DatabaseCopy& a, const DatabaseCopy& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path > b.path;
  });
  return out;
}

std::vector<DatabaseCopy> list_snapshots(const fs::path& db_path) { return list_database_copies(db_path, "bak-v"); }

void prune_snapshots(const fs::path& db_path, const std::optional<fs::path>& keep) {
  auto snapshots = list_snapshots(db_path);
  std::size_t kept = 0;
  if (keep) {
    // The snapshot just written stays, whatever the file times say, and counts among the three:
    // copies dated later than now (a clock set back, copies brought from another machine) would
    // otherwise push it out at once, and a migration would then run with no copy of the library
    // as it was before.
    for (const auto& s : snapshots) {
      if (s.path == *keep) ++kept;
    }
  }
  for (const auto& s : snapshots) {
    if (keep && s.path == *keep) continue;
    if (kept < 3) {
      ++kept;
      continue;
    }
    std::error_code ec;
    fs::remove(s.path, ec);
    if (ec) {
      qv::platform::log_warn(kTargetStore, "could not prune old database backup",
                {{"path", path_text_lossy(s.path)}, {"error", ec.message()}});
    }
  }
}

StoreResult<std::optional<fs::path>> write_library_snapshot(LibraryDb& db, std::chrono::seconds min_age) {
  auto snapshots = list_snapshots(db.path());
  if (!snapshots.empty()) {
    const auto newest = snapshots.front().modified;
    const auto now = fs::file_time_type::clock::now();
    if (now < newest || now - newest < min_age) return std::optional<fs::path>{};
  }
  // The copy is read through a connection of its own, which in write-ahead-log mode sees every
  // committed change while the library's connection stays free: the copy of a library of 10,000
  // mods (20 MB) takes 60-90 ms, and the page's first calls after a start, made while the start
  // writes its snapshot, would otherwise wait that long for the lock before their own work. The
  // shared connection's lock is not taken.
  auto opened = Connection::open(db.path(), OpenMode::ReadWrite);
  if (!opened) return db_fail(opened.error());
  Connection reader = std::move(*opened);
  reader.set_busy_timeout(5000);
  auto version = read_user_version(reader);
  if (!version) return std::unexpected(version.error());
  const fs::path target = snapshot_path(db.path(), *version);
  if (auto r = vacuum_into(reader, target); !r) return std::unexpected(r.error());
  prune_snapshots(db.path(), target);
  qv::platform::log_info(kTargetStore, "library.db snapshot written", {{"backup", path_text_lossy(target)}});
  return std::optional<fs::path>(target);
}

StoreResult<void> checkpoint_wal(LibraryDb& db) {
  auto guard = db.lock();
  if (!guard) return std::unexpected(guard.error());
  auto stmt = guard->conn().prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return db_fail(stmt.error());
  auto row = stmt->step();
  if (!row) return db_fail(row.error());
  if (!*row) return db_fail(DbError::no_row());
  return {};
}

StoreResult<std::shared_ptr<LibraryDb>> open_library_db(const fs::path& path, std::span<const SchemaMigration> steps) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto ec = platform::create_private_folders(parent)) return std::unexpected(StoreError(StoreError::Io{parent, ec}));
  }
  // The library is the user's alone; SQLite gives its journal files the database file's mode.
  if (auto ec = platform::create_private_file(path)) return std::unexpected(StoreError(StoreError::Io{path, ec}));
  auto opened = Connection::open(path, OpenMode::ReadWriteCreate);
  if (!opened) return db_fail(opened.error());
  Connection conn = std::move(*opened);
  conn.set_busy_timeout(5000);

  // The version is read before anything is set up: switching the journal mode writes to the file,
  // and a file of a newer program must stay exactly as it was.
  std::int64_t latest = steps.empty() ? 0 : steps.back().version;
  auto current = read_user_version(conn);
  if (!current) return std::unexpected(current.error());
  if (*current > latest) return std::unexpected(StoreError(StoreError::SchemaTooNew{*current, latest}));

  auto mode = conn.query_text("PRAGMA journal_mode = WAL");
  if (!mode) return db_fail(mode.error());
  if (!platform::ascii_iequal(*mode, "wal")) {
    qv::platform::log_warn(kTargetStore, "SQLite refused WAL journal mode", {{"mode", *mode}});
  }
  if (auto r = conn.execute_batch("PRAGMA synchronous = NORMAL"); !r) return db_fail(r.error());
  if (auto r = conn.execute_batch("PRAGMA foreign_keys = 1"); !r) return db_fail(r.error());

  std::vector<const SchemaMigration*> pending;
  for (const auto& step : steps) {
    if (step.version > *current) pending.push_back(&step);
  }
  if (!pending.empty()) {
    if (*current > 0) {
      fs::path backup = snapshot_path(path, *current);
      qv::platform::log_info(kTargetStore, "backing up library.db before migration",
                {{"from", std::to_string(*current)}, {"to", std::to_string(latest)}, {"backup", path_text_lossy(backup)}});
      if (auto r = vacuum_into(conn, backup); !r) return std::unexpected(r.error());
      prune_snapshots(path, backup);
    }
    for (const auto* step : pending) {
      auto migration_error = [&](DbError e) {
        return std::unexpected(StoreError(StoreError::Migration{step->version, std::move(e)}));
      };
      if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return migration_error(r.error());
      auto applied = conn.execute_batch(step->sql);
      if (applied) applied = conn.execute_batch(fmt::format("PRAGMA user_version = {}", step->version));
      if (!applied) {
        (void)conn.execute_batch("ROLLBACK");
        return migration_error(applied.error());
      }
      if (auto r = conn.execute_batch("COMMIT"); !r) return migration_error(r.error());
      qv::platform::log_info(kTargetStore, "applied library.db migration",
                {{"version", std::to_string(step->version)}});
    }
    auto fk = conn.query_int64("SELECT count(*) FROM pragma_foreign_key_check");
    if (!fk) return db_fail(fk.error());
    if (*fk > 0) {
      qv::platform::log_warn(kTargetStore, "foreign key violations after migration",
                {{"fk_errors", std::to_string(*fk)}});
    }
  }
  return std::make_shared<LibraryDb>(path, std::move(conn));
}

}  // namespace qv::store
