// Rows of the tables profile and profile_entry.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/platform/json/value.hpp"
#include "qv/store/library_db.hpp"

namespace qv::store {

inline constexpr std::string_view kProfileColumns = "id, install_id, name, description, is_active, created_at, updated_at";

struct ProfileRow {
  std::string id;
  std::string install_id;
  std::string name;
  std::optional<std::string> description;
  bool is_active = false;
  UtcTime created_at{};
  UtcTime updated_at{};
};

// An entry as read, with the mod's "owner/slug" joined in (absent when no mod row matches).
struct ProfileEntryRow {
  std::int64_t mod_id = 0;
  std::string version_id;
  bool enabled = false;
  bool locked = false;
  json::Value options;
  std::optional<std::string> mod_ref;
};

// An entry to write; its position is its index in the list.
struct NewProfileEntry {
  std::string version_id;
  json::Value options;  // an object
  std::int64_t mod_id = 0;
  bool enabled = false;
  bool locked = false;
};

StoreResult<std::optional<ProfileRow>> load_profile_row(Connection& conn, const std::string& id);
// The install's profiles ordered by the stored text of created_at, then by id.
StoreResult<std::vector<ProfileRow>> query_install_profiles(Connection& conn, const std::string& install_id);
StoreResult<std::vector<ProfileEntryRow>> query_profile_entries(Connection& conn, const std::string& profile_id);

StoreResult<void> insert_profile_row(Connection& conn, const ProfileRow& row);
StoreResult<void> update_profile_row(Connection& conn, const std::string& id, const std::string& name,
                                     const std::optional<std::string>& description, UtcTime updated_at);
StoreResult<void> activate_profile_row(Connection& conn, const std::string& id, UtcTime updated_at);
StoreResult<void> deactivate_profile_row(Connection& conn, const std::string& id);
StoreResult<void> replace_profile_entries(Connection& conn, const std::string& profile_id,
                                          const std::vector<NewProfileEntry>& entries, UtcTime updated_at);
// Writes only the given entries (at their positions, inserted or replaced) and deletes those of the
// mods named "owner/slug" in `removed_refs`; the rows of every other entry stay as they are.
StoreResult<void> write_profile_entry_changes(Connection& conn, const std::string& profile_id,
                                              const std::vector<std::pair<std::size_t, NewProfileEntry>>& upserts,
                                              const std::vector<std::string>& removed_refs, UtcTime updated_at);
StoreResult<void> delete_profile_row(Connection& conn, const std::string& id);

}  // namespace qv::store
