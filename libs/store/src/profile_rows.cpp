#include "qv/store/profile_rows.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// A stored entry as its row holds it.
struct StoredEntryRow {
  std::int64_t position = 0;
  std::string version_id;
  bool enabled = false;
  bool locked = false;
  std::string options_text;
  bool wanted = false;  // named by the new list
};

DbResult<std::pair<std::int64_t, StoredEntryRow>> read_stored_entry(const Row& row) {
  std::pair<std::int64_t, StoredEntryRow> out;
  QV_DB_TRY(out.first, row.int64(0));
  QV_DB_TRY(out.second.position, row.int64(1));
  QV_DB_TRY(out.second.version_id, row.text(2));
  QV_DB_TRY(out.second.enabled, row.boolean(3));
  QV_DB_TRY(out.second.locked, row.boolean(4));
  QV_DB_TRY(out.second.options_text, row.text(5));
  return out;
}

StoreResult<std::unordered_map<std::int64_t, StoredEntryRow>> stored_entry_rows(Connection& conn,
                                                                              const std::string& profile_id) {
  auto stmt = conn.prepare_cached(
      "SELECT mod_id, position, version_id, enabled, locked, options_json FROM profile_entry WHERE profile_id = ?1");
  if (!stmt) return db_fail(stmt.error());
  if (auto b = (*stmt)->bind_all({profile_id}); !b) return db_fail(b.error());
  QV_TRY(auto rows, query_all(**stmt, read_stored_entry));
  std::unordered_map<std::int64_t, StoredEntryRow> out;
  out.reserve(rows.size());
  for (auto& [mod_id, row] : rows) out.insert_or_assign(mod_id, std::move(row));
  return out;
}

// An entry's version must be a version of its mod, and the mod one of the profile's install.
StoreResult<void> check_entry_version(Connection& conn, const NewProfileEntry& e, const std::string& install_id) {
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

bool names_a_mod_twice(const std::vector<NewProfileEntry>& entries) {
  std::unordered_set<std::int64_t> seen;
  for (const auto& e : entries) {
    if (!seen.insert(e.mod_id).second) return true;
  }
  return false;
}

}  // namespace

StoreResult<void> replace_profile_entries(Connection& conn, const std::string& profile_id,
                                          const std::vector<NewProfileEntry>& entries, UtcTime updated_at) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(auto profile, load_profile_row(conn, profile_id));
    if (!profile) return std::unexpected(StoreError(StoreError::NotFound{"profile", profile_id}));
    // Only the rows that differ are written: adding one mod to a long profile writes one row. A
    // list naming a mod twice is written whole, so that the key refuses it as before.
    std::unordered_map<std::int64_t, StoredEntryRow> stored;
    if (!names_a_mod_twice(entries)) {
      QV_TRY(stored, stored_entry_rows(conn, profile_id));
    } else if (auto r = conn.execute("DELETE FROM profile_entry WHERE profile_id = ?1", {profile_id}); !r) {
      return db_fail(r.error());
    }
    auto insert = conn.prepare_cached(
        "INSERT INTO profile_entry (profile_id, position, mod_id, version_id, enabled, locked, options_json)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return db_fail(insert.error());
    auto update = conn.prepare_cached(
        "UPDATE profile_entry SET position = ?2, version_id = ?4, enabled = ?5, locked = ?6, options_json = ?7\n"
        "WHERE profile_id = ?1 AND mod_id = ?3");
    if (!update) return db_fail(update.error());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      const auto position = static_cast<std::int64_t>(i);
      QV_TRY(std::string options, json_value_to_column_text("options_json", e.options));
      auto found = stored.find(e.mod_id);
      StoredEntryRow* row = found == stored.end() ? nullptr : &found->second;
      if (row) {
        row->wanted = true;
        if (row->position == position && row->version_id == e.version_id && row->enabled == e.enabled &&
            row->locked == e.locked && row->options_text == options) {
          continue;
        }
      }
      if (!row || row->version_id != e.version_id) {
        QV_TRY_VOID(check_entry_version(conn, e, profile->install_id));
      }
      auto& statement = row ? *update : *insert;
      auto r = statement->run({profile_id, position, e.mod_id, e.version_id, e.enabled, e.locked, options});
      if (!r) return db_fail(r.error());
    }
    auto remove = conn.prepare_cached("DELETE FROM profile_entry WHERE profile_id = ?1 AND mod_id = ?2");
    if (!remove) return db_fail(remove.error());
    for (const auto& [mod_id, row] : stored) {
      if (row.wanted) continue;
      if (auto r = (*remove)->run({profile_id, mod_id}); !r) return db_fail(r.error());
    }
    std::string updated = timestamp_to_text(updated_at);
    if (auto r = conn.execute("UPDATE profile SET updated_at = ?2 WHERE id = ?1", {profile_id, updated}); !r) {
      return db_fail(r.error());
    }
    return {};
  });
}

StoreResult<void> write_profile_entry_changes(Connection& conn, const std::string& profile_id,
                                              const std::vector<std::pair<std::size_t, NewProfileEntry>>& upserts,
                                              const std::vector<std::string>& removed_refs, UtcTime updated_at) {
  return in_step_savepoint(conn, [&]() -> StoreResult<void> {
    QV_TRY(auto profile, load_profile_row(conn, profile_id));
    if (!profile) return std::unexpected(StoreError(StoreError::NotFound{"profile", profile_id}));
    auto remove = conn.prepare_cached(
        "DELETE FROM profile_entry WHERE profile_id = ?1 AND mod_id IN\n"
        "(SELECT id FROM mod WHERE install_id = ?2 AND owner || '/' || slug = ?3)");
    if (!remove) return db_fail(remove.error());
    for (const auto& ref : removed_refs) {
      if (auto r = (*remove)->run({profile_id, profile->install_id, ref}); !r) return db_fail(r.error());
    }
    auto upsert = conn.prepare_cached(
        "INSERT INTO profile_entry (profile_id, position, mod_id, version_id, enabled, locked, options_json)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (profile_id, mod_id) DO UPDATE SET\n"
        "position = excluded.position, version_id = excluded.version_id, enabled = excluded.enabled,\n"
        "locked = excluded.locked, options_json = excluded.options_json");
    if (!upsert) return db_fail(upsert.error());
    for (const auto& [position, e] : upserts) {
      QV_TRY_VOID(check_entry_version(conn, e, profile->install_id));
      QV_TRY(std::string options, json_value_to_column_text("options_json", e.options));
      auto r = (*upsert)->run({profile_id, static_cast<std::int64_t>(position), e.mod_id, e.version_id, e.enabled, e.locked, options});
      if (!r) return db_fail(r.error());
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
