#include "qv/store/mod_rows.hpp"

#include <fmt/format.h>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/store/json_columns.hpp"
#include "row_support.hpp"
#include "try.hpp"

namespace qv::store {

namespace {

DbResult<ModRow> read_mod_row(const Row& row) {
  ModRow r;
  QV_DB_TRY(r.id, read_int64(row, "id"));
  QV_DB_TRY(r.install_id, read_text(row, "install_id"));
  QV_DB_TRY(r.owner, read_text(row, "owner"));
  QV_DB_TRY(r.slug, read_text(row, "slug"));
  QV_DB_TRY(r.source, read_enum_column<core_types::ModSource>(row, "source"));
  QV_DB_TRY(r.name, read_text(row, "name"));
  QV_DB_TRY(r.categories, read_categories_column(row));
  QV_DB_TRY(r.update_policy, read_enum_column<core_types::UpdatePolicy>(row, "update_policy"));
  QV_DB_TRY(r.pinned_version, read_optional_text(row, "pinned_version"));
  QV_DB_TRY(r.notes, read_optional_text(row, "notes"));
  QV_DB_TRY(r.created_at, read_timestamp_column(row, "created_at"));
  QV_DB_TRY(r.updated_at, read_timestamp_column(row, "updated_at"));
  return r;
}

const std::string& sql(std::string_view where) {
  // One text per statement, kept for the statement cache.
  static const std::string by_id = fmt::format("SELECT {} FROM mod WHERE id = ?1", kModColumns);
  static const std::string by_ref =
      fmt::format("SELECT {} FROM mod WHERE install_id = ?1 AND owner = ?2 AND slug = ?3", kModColumns);
  static const std::string by_install =
      fmt::format("SELECT {} FROM mod WHERE install_id = ?1 ORDER BY name COLLATE NOCASE, id", kModColumns);
  static const std::string of_install = fmt::format("SELECT {} FROM mod WHERE install_id = ?1", kModColumns);
  if (where == "id") return by_id;
  if (where == "any order") return of_install;
  if (where == "ref") return by_ref;
  return by_install;
}

}  // namespace

StoreResult<std::optional<ModRow>> load_mod_row(Connection& conn, std::int64_t id) {
  auto stmt = conn.prepare_cached(sql("id"));
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({id}); !b) return db_fail(b.error());
  return query_optional(**stmt, read_mod_row);
}

StoreResult<std::optional<ModRow>> find_mod_row(Connection& conn, const std::string& install_id,
                                                const std::string& owner, const std::string& slug) {
  auto stmt = conn.prepare_cached(sql("ref"));
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({install_id, owner, slug}); !b) return db_fail(b.error());
  return query_optional(**stmt, read_mod_row);
}

namespace {

// The mod rows of an install, read by the statement `sql` gives for `order`.
StoreResult<std::vector<ModRow>> install_mod_rows(Connection& conn, std::string_view order, const std::string& install_id) {
  auto stmt = conn.prepare_cached(sql(order));
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({install_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_mod_row);
}

}  // namespace

StoreResult<std::vector<ModRow>> query_install_mod_rows(Connection& conn, const std::string& install_id) {
  return install_mod_rows(conn, "install", install_id);
}

StoreResult<std::vector<ModRow>> scan_install_mod_rows(Connection& conn, const std::string& install_id) {
  return install_mod_rows(conn, "any order", install_id);
}

StoreResult<ModRow> upsert_mod_row(Connection& conn, const std::string& install_id, const std::string& owner,
                                   const std::string& slug, core_types::ModSource source, const std::string& name,
                                   const std::vector<std::string>& categories, UtcTime now) {
  std::string categories_text;
  manifest::manifest_json_write_string_list(categories_text, categories);
  std::string stamp = timestamp_to_text(now);
  auto stmt = conn.prepare(fmt::format(
      "INSERT INTO mod (install_id, owner, slug, source, name, categories, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)\n"
      "ON CONFLICT (install_id, owner, slug) DO UPDATE SET\n"
      "source = excluded.source, name = excluded.name, categories = excluded.categories, updated_at = "
      "excluded.updated_at\n"
      "RETURNING {}",
      kModColumns));
  if (!stmt) return db_fail(stmt.error());
  if (auto b = stmt->bind_all({install_id, owner, slug, to_text(source), name, categories_text, stamp}); !b) {
    return db_fail(b.error());
  }
  QV_TRY(auto row, query_optional(*stmt, read_mod_row));
  // Finish the statement so that its write is complete before the next one runs.
  while (true) {
    auto more = stmt->step();
    if (!more) return db_fail(more.error());
    if (!*more) break;
  }
  if (!row) return db_fail(DbError::no_row());
  return std::move(*row);
}

StoreResult<void> update_mod_policy(Connection& conn, std::int64_t id, core_types::UpdatePolicy policy,
                                    const std::optional<std::string>& pinned_version, UtcTime now) {
  std::optional<std::string> pinned;
  if (policy == core_types::UpdatePolicy::Pinned) {
    if (!pinned_version) return std::unexpected(StoreError(StoreError::InvalidValue{"pinned_version", ""}));
    pinned = pinned_version;
  }
  std::string stamp = timestamp_to_text(now);
  auto r = conn.execute("UPDATE mod SET update_policy = ?2, pinned_version = ?3, updated_at = ?4 WHERE id = ?1",
                        {id, to_text(policy), pinned, stamp});
  if (!r) return db_fail(r.error());
  if (*r == 0) return std::unexpected(StoreError(StoreError::NotFound{"mod", std::to_string(id)}));
  return {};
}

StoreResult<void> update_mod_notes(Connection& conn, std::int64_t id, const std::optional<std::string>& notes,
                                   UtcTime now) {
  std::string stamp = timestamp_to_text(now);
  auto r = conn.execute("UPDATE mod SET notes = ?2, updated_at = ?3 WHERE id = ?1", {id, notes, stamp});
  if (!r) return db_fail(r.error());
  if (*r == 0) return std::unexpected(StoreError(StoreError::NotFound{"mod", std::to_string(id)}));
  return {};
}

StoreResult<bool> delete_mod_row(Connection& conn, std::int64_t id) {
  auto r = conn.execute("DELETE FROM mod WHERE id = ?1", {id});
  if (!r) return db_fail(r.error());
  return *r > 0;
}

}  // namespace qv::store
