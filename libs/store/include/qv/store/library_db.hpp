// The open library database: one connection behind a mutex, migrations, snapshots and the change token.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qv/store/schema.hpp"
#include "qv/store/sqlite.hpp"
#include "qv/store/store_error.hpp"
#include "qv/store/values.hpp"

namespace qv::store {

template <class T>
using StoreResult = std::expected<T, StoreError>;

class LibraryDb;

// Holds the connection lock. When an exception escapes while it is held, the lock becomes poisoned
// and every later attempt to take it fails.
class ConnectionLock {
 public:
  ConnectionLock(ConnectionLock&& o) noexcept;
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;
  ConnectionLock& operator=(ConnectionLock&&) = delete;
  ~ConnectionLock();
  Connection& conn();
  LibraryDb& db() { return *db_; }

 private:
  friend class LibraryDb;
  ConnectionLock(LibraryDb* db, std::unique_lock<std::mutex> lock);
  LibraryDb* db_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_ = 0;
};

class LibraryDb {
 public:
  LibraryDb(std::filesystem::path path, Connection conn);
  LibraryDb(const LibraryDb&) = delete;
  LibraryDb& operator=(const LibraryDb&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Takes the connection lock; `Poisoned` when an earlier holder ended abnormally.
  StoreResult<ConnectionLock> lock();

  // The database's user version, under the connection lock (read_schema_version where the
  // diagnostics export reports it).
  StoreResult<std::int64_t> schema_version();
  // The change token: equal tokens mean nothing in the library changed in between.
  StoreResult<std::uint64_t> data_version();
  StoreResult<void> vacuum_into(const std::filesystem::path& target);

  // Rows changed by the download and upload row writers; subtracted from the change count.
  std::atomic<std::uint64_t>& unwatched_changes() { return unwatched_changes_; }

 private:
  friend class ConnectionLock;
  std::filesystem::path path_;
  Connection conn_;
  std::mutex conn_mutex_;
  bool poisoned_ = false;  // guarded by conn_mutex_

  struct ChangeState {
    std::int64_t changes = 0;
    std::int64_t data_version = 0;
    std::uint64_t token = 0;
  };
  std::mutex change_mutex_;
  ChangeState change_state;  // guarded by change_mutex_
  std::atomic<std::uint64_t> unwatched_changes_{0};
};

// A copy of the database found beside it.
struct DatabaseCopy {
  std::filesystem::file_time_type modified;
  std::filesystem::path path;
};

// Creates or opens the file, sets the connection up and brings the schema up to the newest version.
StoreResult<std::shared_ptr<LibraryDb>> open_library_db(const std::filesystem::path& path,
                                                        std::span<const SchemaMigration> steps);

StoreResult<std::int64_t> read_user_version(Connection& conn);
StoreResult<void> vacuum_into(Connection& conn, const std::filesystem::path& target);

// library.db.bak-v{version}-{stamp} beside the database.
std::filesystem::path snapshot_path(const std::filesystem::path& db_path, std::int64_t version);

// Every entry whose name begins with the database's file name, a dot and the tag; newest first by
// modification time, equal times by the greater path.
std::vector<DatabaseCopy> list_database_copies(const std::filesystem::path& db_path, std::string_view tag);

// The snapshots of the database ("bak-v" copies), newest first as `list_database_copies` orders them.
std::vector<DatabaseCopy> list_snapshots(const std::filesystem::path& db_path);

// Deletes all but the three newest snapshots; `keep` (the snapshot just written) is never deleted.
void prune_snapshots(const std::filesystem::path& db_path,
                     const std::optional<std::filesystem::path>& keep = std::nullopt);

// Writes a snapshot unless the newest one is younger than `min_age`.
StoreResult<std::optional<std::filesystem::path>> write_library_snapshot(LibraryDb& db,
                                                                         std::chrono::seconds min_age);

StoreResult<void> checkpoint_wal(LibraryDb& db);

}  // namespace qv::store
