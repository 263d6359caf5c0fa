#include "qv/store/install_rows.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "log_targets.hpp"
#include "row_support.hpp"
#include "try.hpp"

namespace qv::store {

namespace {

// The store column: text naming one of the stores, read as the other enumeration columns are.
DbResult<core_types::InstallStore> install_store_from_column(const Row& row, std::string_view column) {
  return read_enum_column<core_types::InstallStore>(row, column);
}

DbResult<InstallRow> read_install_row(const Row& row) {
  InstallRow r;
  QV_DB_TRY(r.id, read_text(row, "id"));
  QV_DB_TRY(r.store, install_store_from_column(row, "store"));
  QV_DB_TRY(std::string root, read_text(row, "root"));
  r.root = root;
  QV_DB_TRY(std::string staging, read_text(row, "staging_root"));
  r.staging_root = staging;
  QV_DB_TRY(r.build_version, read_optional_text(row, "build_version"));
  QV_DB_TRY(r.build_status, read_enum_column<core_types::BuildStatus>(row, "build_status"));
  QV_DB_TRY(r.exe_hash, read_optional_text(row, "exe_hash"));
  QV_DB_TRY(r.deploy_method, read_enum_column<core_types::DeployMethod>(row, "deploy_method"));
  QV_DB_TRY(r.last_seen_build, read_optional_text(row, "last_seen_build"));
  QV_DB_TRY(r.gsd_revision, read_optional_int64(row, "gsd_revision"));
  QV_DB_TRY(r.is_active, read_bool(row, "is_active"));
  QV_DB_TRY(r.added_at, read_timestamp_column(row, "added_at"));
  QV_DB_TRY(r.updated_at, read_timestamp_column(row, "updated_at"));
  return r;
}

struct LaunchColumns {
  std::string id;
  LaunchFields fields;
  std::optional<std::string> launch_json;
};

DbResult<LaunchColumns> read_launch_fields(const Row& row) {
  LaunchColumns out;
  QV_DB_TRY(out.id, row.text(0));
  QV_DB_TRY(std::optional<std::string> docs, row.optional_text(1));
  if (docs) out.fields.documents_dir = std::filesystem::path(*docs);
  QV_DB_TRY(out.fields.method_preference, row.optional_text(2));
  QV_DB_TRY(out.launch_json, row.optional_text(3));
  return out;
}

std::optional<manifest::LaunchBinding> read_binding(const std::string& install_id, const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  auto binding = manifest::LaunchBinding::from_json_text(*json);
  if (!binding) {
    qv::platform::log_warn(kTargetCoreRepo, "stored launch method is unreadable; ignored",
                           {{"install", install_id}, {"error", binding.error()}});
    return std::nullopt;
  }
  return std::move(*binding);
}

// The next result row of a statement over INSTALL_COLUMNS; none after the last one.
StoreResult<std::optional<InstallRow>> next_install_row(Statement& stmt) { return query_optional(stmt, read_install_row); }

// By the time added, as a time (texts with another offset or precision sort otherwise); rows added
// at the same time keep the query's order.
void sort_install_rows(std::vector<InstallRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const InstallRow& a, const InstallRow& b) { return a.added_at < b.added_at; });
}

StoreResult<void> check_paths(const InstallRow& row) {
  QV_TRY_VOID(path_to_text(row.root));
  QV_TRY_VOID(path_to_text(row.staging_root));
  return {};
}

}  // namespace

core_types::DeployPreference deploy_preference_from_columns(const std::optional<std::string>& method_preference,
                                                      core_types::DeployMethod deploy_method) {
  if (method_preference) {
    if (*method_preference == "hardlink") return core_types::DeployPreference::Hardlink;
    if (*method_preference == "copy") return core_types::DeployPreference::Copy;
    if (*method_preference == "symlink") return core_types::DeployPreference::Symlink;
    return core_types::DeployPreference::Auto;
  }
  switch (deploy_method) {
    case core_types::DeployMethod::Symlink: return core_types::DeployPreference::Symlink;
    case core_types::DeployMethod::Copy: return core_types::DeployPreference::Copy;
    case core_types::DeployMethod::Hardlink: return core_types::DeployPreference::Auto;
  }
  return core_types::DeployPreference::Auto;
}

core_types::DeployMethod deploy_method_for(core_types::DeployPreference preference) {
  switch (preference) {
    case core_types::DeployPreference::Copy: return core_types::DeployMethod::Copy;
    case core_types::DeployPreference::Symlink: return core_types::DeployMethod::Symlink;
    default: return core_types::DeployMethod::Hardlink;
  }
}

StoreResult<std::map<std::string, LaunchFields>> load_launch_fields(Connection& conn) {
  auto stmt = conn.prepare_cached("SELECT id, documents_dir, method_preference, launch_json FROM game_install");
  if (!stmt) return db_fail(stmt.error());
  QV_TRY(auto rows, query_all(**stmt, read_launch_fields));
  std::map<std::string, LaunchFields> out;
  for (auto& row : rows) {
    row.fields.launch = read_binding(row.id, row.launch_json);
    out.emplace(std::move(row.id), std::move(row.fields));
  }
  return out;
}

StoreResult<std::optional<InstallRow>> load_install_row(Connection& conn, const std::string& id) {
  auto stmt = conn.prepare(fmt::format("SELECT {} FROM game_install WHERE id = ?1", INSTALL_COLUMNS));
  if (!stmt) return db_fail(stmt.error());
  if (auto b = stmt->bind_all({id}); !b) return db_fail(b.error());
  return next_install_row(*stmt);
}

StoreResult<std::vector<InstallRow>> query_install_rows(Connection& conn) {
  static const std::string sql = fmt::format("SELECT {} FROM game_install ORDER BY added_at, id", INSTALL_COLUMNS);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return db_fail(stmt.error());
  std::vector<InstallRow> rows;
  while (true) {
    QV_TRY(auto row, next_install_row(**stmt));
    if (!row) break;
    rows.push_back(std::move(*row));
  }
  sort_install_rows(rows);
  return rows;
}

StoreResult<void> insert_install_row(Connection& conn, const InstallRow& row) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    if (row.is_active) {
      if (auto r = conn.execute("UPDATE game_install SET is_active = 0 WHERE is_active = 1"); !r) return db_fail(r.error());
    }
    QV_TRY_VOID(check_paths(row));
    std::string added = timestamp_to_text(row.added_at), updated = timestamp_to_text(row.updated_at);
    auto r = conn.execute(
        fmt::format("INSERT INTO game_install ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                    INSTALL_COLUMNS),
        {row.id, to_text(row.store), row.root.native(), row.staging_root.native(), row.build_version,
         to_text(row.build_status), row.exe_hash, to_text(row.deploy_method), row.last_seen_build, row.gsd_revision,
         row.is_active, added, updated});
    if (!r) return db_fail(r.error());
    return {};
  });
}

StoreResult<void> update_install_row(Connection& conn, const InstallRow& row) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    if (row.is_active) {
      auto r = conn.execute("UPDATE game_install SET is_active = 0 WHERE is_active = 1 AND id <> ?1", {row.id});
      if (!r) return db_fail(r.error());
    }
    QV_TRY_VOID(check_paths(row));
    std::string updated = timestamp_to_text(row.updated_at);
    auto r = conn.execute(
        "UPDATE game_install SET store = ?2, root = ?3, staging_root = ?4, build_version = ?5, build_status = ?6, "
        "exe_hash = ?7,\n"
        "deploy_method = ?8, last_seen_build = ?9, gsd_revision = ?10, is_active = ?11, updated_at = ?12 WHERE id = ?1",
        {row.id, to_text(row.store), row.root.native(), row.staging_root.native(), row.build_version,
         to_text(row.build_status), row.exe_hash, to_text(row.deploy_method), row.last_seen_build, row.gsd_revision,
         row.is_active, updated});
    if (!r) return db_fail(r.error());
    if (*r == 0) return std::unexpected(StoreError(StoreError::NotFound{"install", row.id}));
    return {};
  });
}

StoreResult<void> update_launch_columns(Connection& conn, const std::string& id,
                                        const std::optional<std::filesystem::path>& documents_dir,
                                        std::string_view method_preference,
                                        const std::optional<std::string>& launch_json) {
  std::optional<std::string> docs;
  if (documents_dir) {
    QV_TRY(docs, path_to_text(*documents_dir));
  }
  auto r = conn.execute(
      "UPDATE game_install SET documents_dir = ?2, method_preference = ?3, launch_json = ?4 WHERE id = ?1",
      {id, docs, method_preference, launch_json});
  if (!r) return db_fail(r.error());
  return {};
}

StoreResult<void> delete_install_row(Connection& conn, const std::string& id) {
  if (auto r = conn.execute("DELETE FROM game_install WHERE id = ?1", {id}); !r) return db_fail(r.error());
  return {};
}

}  // namespace qv::store
