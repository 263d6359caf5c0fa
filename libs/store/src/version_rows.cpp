#include "qv/store/version_rows.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "qv/store/json_columns.hpp"
#include "row_support.hpp"
#include "try.hpp"

namespace qv::store {

namespace {

DbResult<VersionRow> read_version_row(const Row& row) {
  VersionRow r;
  QV_DB_TRY(r.id, read_text(row, "id"));
  QV_DB_TRY(r.mod_id, read_int64(row, "mod_id"));
  QV_DB_TRY(r.version, read_text(row, "version"));
  QV_DB_TRY(r.manifest_json, read_text(row, "manifest_json"));
  QV_DB_TRY(r.package_sha256, read_optional_text(row, "package_sha256"));
  QV_DB_TRY(std::string staging, read_text(row, "staging_path"));
  r.staging_path = staging;
  QV_DB_TRY(r.size, read_uint64(row, "size"));
  QV_DB_TRY(r.files_count, read_uint64(row, "files_count"));
  QV_DB_TRY(r.installed_at, read_timestamp_column(row, "installed_at"));
  QV_DB_TRY(r.remote_meta_json, read_remote_meta_json(row));
  return r;
}

// A file row whose path, size and hash stand from column `first` on.
DbResult<VersionFileRow> read_file_row_at(const Row& row, int first) {
  VersionFileRow r;
  QV_DB_TRY(r.path, row.text(first));
  QV_DB_TRY(r.size, row.uint64(first + 1));
  QV_DB_TRY(r.hash, row.optional_text(first + 2));
  return r;
}

DbResult<VersionFileRow> read_file_row(const Row& row) { return read_file_row_at(row, 0); }

std::string prefixed_columns() {
  std::string out;
  std::string_view cols = kVersionColumns;
  while (!cols.empty()) {
    auto comma = cols.find(", ");
    if (!out.empty()) out += ", ";
    out += "v.";
    out += cols.substr(0, comma);
    cols = comma == std::string_view::npos ? std::string_view{} : cols.substr(comma + 2);
  }
  return out;
}

StoreResult<std::optional<std::string>> meta_text(const std::optional<json::JsonValue>& meta) {
  if (!meta) return std::optional<std::string>{};
  QV_TRY(std::string text, json_value_to_column_text("remote_meta_json", *meta));
  return std::optional<std::string>(std::move(text));
}

StoreResult<void> insert_files(Connection& conn, const std::string& version_id, const std::vector<VersionFileRow>& files) {
  auto stmt = conn.prepare_cached("INSERT INTO version_file (version_id, path, size, hash) VALUES (?1, ?2, ?3, ?4)");
  if (!stmt) return db_fail(stmt.error());
  for (const auto& f : files) {
    if (auto r = (*stmt)->run({version_id, f.path, f.size, f.hash}); !r) return db_fail(r.error());
  }
  return {};
}

}  // namespace

StoreResult<std::optional<VersionRow>> load_version_row(Connection& conn, const std::string& id) {
  static const std::string sql = fmt::format("SELECT {} FROM mod_version WHERE id = ?1", kVersionColumns);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({id}); !b) return db_fail(b.error());
  return query_optional(**stmt, read_version_row);
}

StoreResult<std::vector<VersionRow>> load_mod_version_rows(Connection& conn, std::int64_t mod_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM mod_version WHERE mod_id = ?1 ORDER BY installed_at DESC, id", kVersionColumns);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({mod_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_version_row);
}

namespace {

// The version rows of every mod of an install, read by `sql` (its one parameter: the install id).
StoreResult<std::vector<VersionRow>> install_version_rows(Connection& conn, const std::string& sql,
                                                          const std::string& install_id) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({install_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_version_row);
}

}  // namespace

StoreResult<std::vector<VersionRow>> load_install_version_rows(Connection& conn, const std::string& install_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM mod_version v JOIN mod m ON m.id = v.mod_id\n"
      "WHERE m.install_id = ?1 ORDER BY v.installed_at DESC, v.id",
      prefixed_columns());
  return install_version_rows(conn, sql, install_id);
}

StoreResult<std::vector<VersionRow>> scan_install_version_rows(Connection& conn, const std::string& install_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM mod_version v JOIN mod m ON m.id = v.mod_id\n"
      "WHERE m.install_id = ?1",
      prefixed_columns());
  return install_version_rows(conn, sql, install_id);
}

StoreResult<std::vector<VersionFileRow>> load_version_file_rows(Connection& conn, const std::string& version_id) {
  auto stmt = conn.prepare_cached("SELECT path, size, hash FROM version_file WHERE version_id = ?1 ORDER BY path");
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({version_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_file_row);
}

StoreResult<VersionFileRuns> load_version_file_runs(Connection& conn,
                                                    const std::function<bool(std::string_view version_id)>& wanted) {
  // The table's own order is by version id, then path: no sort, and no look-up of each row's
  // version.
  auto stmt = conn.prepare_cached("SELECT version_id, path, size, hash FROM version_file ORDER BY version_id, path");
  if (!stmt) return db_fail(stmt.error());
  VersionFileRuns out;
  Statement& row = **stmt;
  bool taking = false;
  std::string current;
  bool started = false;
  while (true) {
    auto more = row.step();
    if (!more) return db_fail(more.error());
    if (!*more) break;
    // The version's id is read as a text once for its run of rows (a column that is no text is
    // read so too, and refused).
    bool same_version = false;
    if (started && row.column_type(0) == StorageType::Text) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 0));
      const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), 0));
      same_version = id != nullptr && std::string_view(id, bytes) == current;
    }
    if (!same_version) {
      QV_DB_TRY(current, row.text(0));
      started = true;
      taking = wanted(current);
      if (taking) {
        out.version_ids.push_back(current);
        out.starts.push_back(out.rows.size());
      }
    }
    if (!taking) continue;
    auto file = read_file_row_at(row, 1);
    if (!file) return db_fail(file.error());
    out.rows.push_back(std::move(*file));
  }
  return out;
}

StoreResult<std::vector<std::string>> load_version_profile_ids(Connection& conn, const std::string& version_id) {
  auto stmt = conn.prepare_cached(
      "SELECT DISTINCT profile_id FROM profile_entry WHERE version_id = ?1 ORDER BY profile_id");
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({version_id}); !b) return db_fail(b.error());
  return query_all(**stmt, [](const Row& row) { return row.text(0); });
}

StoreResult<void> insert_version_row(Connection& conn, const VersionRow& row, const std::vector<VersionFileRow>& files) {
  QV_TRY(std::optional<std::string> meta, meta_text(row.remote_meta_json));
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(std::string staging, path_to_text(row.staging_path));
    std::string installed = timestamp_to_text(row.installed_at);
    static const std::string sql = fmt::format(
        "INSERT INTO mod_version ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", kVersionColumns);
    auto r = conn.execute(sql, {row.id, row.mod_id, row.version, row.manifest_json, row.package_sha256, staging,
                                row.size, row.files_count, installed, meta});
    if (!r) return db_fail(r.error());
    return insert_files(conn, row.id, files);
  });
}

StoreResult<void> update_version_row(Connection& conn, const VersionRow& row, const std::vector<VersionFileRow>& files) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(std::string staging, path_to_text(row.staging_path));
    std::string installed = timestamp_to_text(row.installed_at);
    QV_TRY(std::optional<std::string> meta, meta_text(row.remote_meta_json));
    auto r = conn.execute(
        "UPDATE mod_version SET version = ?2, manifest_json = ?3, package_sha256 = ?4, staging_path = ?5, size = ?6,\n"
        "files_count = ?7, installed_at = ?8, remote_meta_json = ?9 WHERE id = ?1",
        {row.id, row.version, row.manifest_json, row.package_sha256, staging, row.size, row.files_count, installed,
         meta});
    if (!r) return db_fail(r.error());
    if (auto d = conn.execute("DELETE FROM version_file WHERE version_id = ?1", {row.id}); !d) return db_fail(d.error());
    return insert_files(conn, row.id, files);
  });
}

StoreResult<void> update_remote_meta_row(Connection& conn, const std::string& id,
                                         const std::optional<json::JsonValue>& remote_meta) {
  QV_TRY(std::optional<std::string> meta, meta_text(remote_meta));
  auto r = conn.execute("UPDATE mod_version SET remote_meta_json = ?2 WHERE id = ?1", {id, meta});
  if (!r) return db_fail(r.error());
  if (*r == 0) return std::unexpected(StoreError(StoreError::NotFound{"version", id}));
  return {};
}

StoreResult<bool> delete_version_row(Connection& conn, const std::string& id) {
  QV_TRY(auto profiles, load_version_profile_ids(conn, id));
  if (!profiles.empty()) {
    std::string joined;
    for (const auto& p : profiles) joined += (joined.empty() ? "" : ", ") + p;
    return std::unexpected(StoreError(StoreError::Constraint{fmt::format("version {} is used by profile(s) {}", id, joined)}));
  }
  auto r = conn.execute("DELETE FROM mod_version WHERE id = ?1", {id});
  if (!r) return db_fail(r.error());
  return *r > 0;
}

}  // namespace qv::store
