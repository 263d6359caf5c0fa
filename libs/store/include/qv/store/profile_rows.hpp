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

// An entry as read, with the mod's "owner/slug" joined in (absent when no mod row matches), and
// as written: the write takes the mod by its id and leaves `mod_ref` to the join; its options
// are an object there.
struct ProfileEntryRow {
  std::int64_t mod_id = 0;
  std::string version_id;
  bool enabled = false;
  bool locked = false;
  json::JsonValue options;
  std::optional<std::string> mod_ref;
};

// An entry to write at its position. `version_known`: the mod's stored entry has this version
// already, so it need not be checked again.
struct ProfileEntryChange {
  std::size_t position = 0;
  ProfileEntryRow entry;
  bool version_known = false;
};

// What a save writes of a profile's entries, against the rows stored.
struct ProfileEntryChanges {
  std::vector<ProfileEntryChange> upserts;   // new or changed
  std::vector<ProfileEntryChange> repeated;  // naming a mod listed before them
  std::vector<std::string> removed;          // "owner/slug" of the mods no longer listed
  std::vector<std::int64_t> removed_mod_ids; // mods of stored entries that did not read back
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
// Replaces the profile's entries: writes the given ones (at their positions, inserted or replaced),
// inserts the repeated ones (which the table's key refuses), and deletes those of the mods named
// "owner/slug" in `removed` and of the mod ids in `removed_mod_ids`; the rows of every other entry
// stay as they are.
StoreResult<void> replace_profile_entries(Connection& conn, const std::string& profile_id,
                                          const ProfileEntryChanges& changes, UtcTime updated_at);
StoreResult<void> delete_profile_row(Connection& conn, const std::string& id);

}  // namespace qv::store
