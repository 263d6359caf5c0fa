#include "qv/store/profile_rows.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qv/store/json_columns.hpp"
#include "row_support.hpp"
#include "try.hpp"

namespace qv::store {

namespace {

DbResult<ProfileRow> read_profile_row(const Row& row) {
  ProfileRow r;
  QV_DB_TRY(r.id, read_text(row, "id"));
  QV_DB_TRY(r.install_id, read_text(row, "install_id"));
  QV_DB_TRY(r.name, read_text(row, "name"));
  QV_DB_TRY(r.description, read_optional_text(row, "description"));
  QV_DB_TRY(r.is_active, read_bool(row, "is_active"));
  QV_DB_TRY(r.created_at, read_timestamp_column(row, "created_at"));
  QV_DB_TRY(r.updated_at, read_timestamp_column(row, "updated_at"));
  return r;
}

DbResult<ProfileEntryRow> read_entry_row(const Row& row) {
  ProfileEntryRow r;
  QV_DB_TRY(r.mod_id, read_int64(row, "mod_id"));
  QV_DB_TRY(r.version_id, read_text(row, "version_id"));
  QV_DB_TRY(r.enabled, read_bool(row, "enabled"));
  QV_DB_TRY(r.locked, read_bool(row, "locked"));
  QV_DB_TRY(r.options, read_options_json(row));
  QV_DB_TRY(r.mod_ref, read_optional_text(row, "mod_ref"));
  return r;
}

}  // namespace

StoreResult<std::optional<ProfileRow>> load_profile_row(Connection& conn, const std::string& id) {
  static const std::string sql = fmt::format("SELECT {} FROM profile WHERE id = ?1", kProfileColumns);
  auto stmt = conn.prepare(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto b = stmt->bind_all({id}); !b) return db_fail(b.error());
  return query_optional(*stmt, read_profile_row);
}

StoreResult<std::vector<ProfileRow>> query_install_profiles(Connection& conn, const std::string& install_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM profile WHERE install_id = ?1 ORDER BY created_at, id", kProfileColumns);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({install_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_profile_row);
}

StoreResult<std::vector<ProfileEntryRow>> query_profile_entries(Connection& conn, const std::string& profile_id) {
  auto stmt = conn.prepare_cached(
      "SELECT e.mod_id AS mod_id, e.version_id AS version_id, e.enabled AS enabled, e.locked AS locked,\n"
      "e.options_json AS options_json, m.owner || '/' || m.slug AS mod_ref\n"
      "FROM profile_entry e LEFT JOIN mod m ON m.id = e.mod_id\n"
      "WHERE e.profile_id = ?1 ORDER BY e.position");
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({profile_id}); !b) return db_fail(b.error());
  return query_all(**stmt, read_entry_row);
}

StoreResult<void> insert_profile_row(Connection& conn, const ProfileRow& row) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    static const std::string sql =
        fmt::format("INSERT INTO profile ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", kProfileColumns);
    std::string created = timestamp_to_text(row.created_at), updated = timestamp_to_text(row.updated_at);
    auto r = conn.execute(sql, {row.id, row.install_id, row.name, row.description, row.is_active, created, updated});
    if (!r) return db_fail(r.error());
    return {};
  });
}

StoreResult<void> update_profile_row(Connection& conn, const std::string& id, const std::string& name,
                                     const std::optional<std::string>& description, UtcTime updated_at) {
  std::string updated = timestamp_to_text(updated_at);
  auto r = conn.execute("UPDATE profile SET name = ?2, description = ?3, updated_at = ?4 WHERE id = ?1",
                        {id, name, description, updated});
  if (!r) return db_fail(r.error());
  if (*r == 0) return std::unexpected(StoreError(StoreError::NotFound{"profile", id}));
  return {};
}

StoreResult<void> activate_profile_row(Connection& conn, const std::string& id, UtcTime updated_at) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(auto row, load_profile_row(conn, id));
    if (!row) return std::unexpected(StoreError(StoreError::NotFound{"profile", id}));
    auto cleared = conn.execute("UPDATE profile SET is_active = 0 WHERE install_id = ?1 AND is_active = 1 AND id <> ?2",
                                {row->install_id, id});
    if (!cleared) return db_fail(cleared.error());
    std::string updated = timestamp_to_text(updated_at);
    auto r = conn.execute("UPDATE profile SET is_active = 1, updated_at = ?2 WHERE id = ?1", {id, updated});
    if (!r) return db_fail(r.error());
    return {};
  });
}

StoreResult<void> deactivate_profile_row(Connection& conn, const std::string& id) {
  auto r = conn.execute("UPDATE profile SET is_active = 0 WHERE id = ?1", {id});
  if (!r) return db_fail(r.error());
  return {};
}

namespace {

// An entry's version must be a version of its mod, and the mod one of the profile's install.
StoreResult<void> check_entry_version(Connection& conn, const ProfileEntryRow& e, const std::string& install_id) {
  auto check = conn.prepare_cached(
      "SELECT m.install_id FROM mod_version v JOIN mod m ON m.id = v.mod_id WHERE v.id = ?1 AND v.mod_id = ?2");
  if (!check) return db_fail(check.error());
  if (auto b = (*check)->bind_all({e.version_id, e.mod_id}); !b) return db_fail(b.error());
  QV_TRY(auto install, query_optional(**check, [](const Row& r) { return r.text(0); }));
  (*check)->reset();
  if (!install) {
    return std::unexpected(StoreError(StoreError::Constraint{
        fmt::format("version {} does not exist or does not belong to mod {}", e.version_id, e.mod_id)}));
  }
  if (*install != install_id) {
    return std::unexpected(StoreError(StoreError::Constraint{fmt::format("mod {} belongs to another install", e.mod_id)}));
  }
  return {};
}

}  // namespace

StoreResult<void> replace_profile_entries(Connection& conn, const std::string& profile_id,
                                          const ProfileEntryChanges& changes, UtcTime updated_at) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(auto profile, load_profile_row(conn, profile_id));
    if (!profile) return std::unexpected(StoreError(StoreError::NotFound{"profile", profile_id}));
    auto remove = conn.prepare_cached(
        "DELETE FROM profile_entry WHERE profile_id = ?1 AND mod_id IN\n"
        "(SELECT id FROM mod WHERE install_id = ?2 AND owner || '/' || slug = ?3)");
    if (!remove) return db_fail(remove.error());
    for (const auto& ref : changes.removed) {
      if (auto r = (*remove)->run({profile_id, profile->install_id, ref}); !r) return db_fail(r.error());
    }
    for (std::int64_t mod_id : changes.removed_mod_ids) {
      auto r = conn.execute("DELETE FROM profile_entry WHERE profile_id = ?1 AND mod_id = ?2", {profile_id, mod_id});
      if (!r) return db_fail(r.error());
    }
    auto upsert = conn.prepare_cached(
        "INSERT INTO profile_entry (profile_id, position, mod_id, version_id, enabled, locked, options_json)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (profile_id, mod_id) DO UPDATE SET\n"
        "position = excluded.position, version_id = excluded.version_id, enabled = excluded.enabled,\n"
        "locked = excluded.locked, options_json = excluded.options_json");
    if (!upsert) return db_fail(upsert.error());
    auto insert = conn.prepare_cached(
        "INSERT INTO profile_entry (profile_id, position, mod_id, version_id, enabled, locked, options_json)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return db_fail(insert.error());
    auto write = [&](Statement& statement, const ProfileEntryChange& change) -> StoreResult<void> {
      const auto& e = change.entry;
      if (!change.version_known) QV_TRY_VOID(check_entry_version(conn, e, profile->install_id));
      QV_TRY(std::string options, json_value_to_column_text("options_json", e.options));
      auto r = statement.run(
          {profile_id, static_cast<std::int64_t>(change.position), e.mod_id, e.version_id, e.enabled, e.locked, options});
      if (!r) return db_fail(r.error());
      return {};
    };
    // In the order of their places, so that the first entry that cannot be written is the one whose
    // failure is returned. A second entry of a mod is inserted, and the key refuses it with the
    // database's own message.
    auto upserts = changes.upserts.begin();
    auto repeated = changes.repeated.begin();
    while (upserts != changes.upserts.end() || repeated != changes.repeated.end()) {
      if (repeated == changes.repeated.end() ||
          (upserts != changes.upserts.end() && upserts->position < repeated->position)) {
        QV_TRY_VOID(write(**upsert, *upserts++));
      } else {
        QV_TRY_VOID(write(**insert, *repeated++));
      }
    }
    std::string updated = timestamp_to_text(updated_at);
    if (auto r = conn.execute("UPDATE profile SET updated_at = ?2 WHERE id = ?1", {profile_id, updated}); !r) {
      return db_fail(r.error());
    }
    return {};
  });
}

StoreResult<void> delete_profile_row(Connection& conn, const std::string& id) {
  if (auto r = conn.execute("DELETE FROM profile WHERE id = ?1", {id}); !r) return db_fail(r.error());
  return {};
}

}  // namespace qv::store
