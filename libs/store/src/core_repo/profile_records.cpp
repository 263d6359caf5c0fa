#include <algorithm>
#include <map>
#include <set>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "qv/store/profile_rows.hpp"
#include "records.hpp"

namespace qv::store {

namespace {

json::Value options_to_json(const manifest::OptionValues& options) {
  json::Object object;
  for (const auto& [id, value] : options) {
    json::Value v;
    if (const bool* flag = std::get_if<bool>(&value)) {
      v = json::Value(*flag);
    } else if (const std::string* text = std::get_if<std::string>(&value)) {
      v = json::Value(*text);
    } else {
      json::Array list;
      for (const auto& item : std::get<std::vector<std::string>>(value)) list.emplace_back(item);
      v = json::Value(std::move(list));
    }
    object.insert_or_assign(id, std::move(v));
  }
  return json::Value(std::move(object));
}

void set_profile_fields(core_types::StoredProfile& out, const ProfileRow& row) {
  out.id = row.id;
  out.install_id = row.install_id;
  out.name = row.name;
  out.description = row.description;
  out.is_active = row.is_active;
  out.created_at = row.created_at;
  out.updated_at = row.updated_at;
}

core_types::StoredProfile profile_from_row(const ProfileRow& row, const std::vector<core_types::ProfileEntry>& entries) {
  core_types::StoredProfile out;
  out.entries = entries;
  set_profile_fields(out, row);
  return out;
}

CoreResult<core_types::StoredProfile> profile_with_entries(Connection& conn, const ProfileRow& row) {
  auto entries = to_core(query_profile_entries(conn, row.id));
  if (!entries) return std::unexpected(entries.error());
  core_types::StoredProfile out;
  for (const auto& e : *entries) {
    if (!e.mod_ref) return std::unexpected(invalid_stored_value("profile entry", fmt::format("mod {}", e.mod_id)));
    auto ref = manifest::RefParts::from_text(*e.mod_ref);
    if (!ref) return std::unexpected(invalid_stored_value("mod id", ref.error().to_string()));
    auto options = manifest::option_values_from_json_value(e.options);
    if (!options) return std::unexpected(invalid_stored_value("profile options", options.error()));
    out.entries.push_back({std::move(*ref), e.version_id, std::move(*options), e.enabled, e.locked});
  }
  set_profile_fields(out, row);
  return out;
}

// The ids of the install's mods by "owner/slug".
CoreResult<std::unordered_map<std::string, std::int64_t>> install_mod_ids(Connection& conn, const std::string& install_id) {
  auto stmt = conn.prepare_cached("SELECT id, owner || '/' || slug FROM mod WHERE install_id = ?1");
  if (!stmt) return std::unexpected(core_error_from_sqlite(stmt.error()));
  if (auto b = (*stmt)->bind_all({install_id}); !b) return std::unexpected(core_error_from_sqlite(b.error()));
  std::unordered_map<std::string, std::int64_t> ids;
  for (;;) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(core_error_from_sqlite(more.error()));
    if (!*more) break;
    auto id = (*stmt)->int64(0);
    auto ref = (*stmt)->text(1);
    if (!id || !ref) return std::unexpected(core_error_from_sqlite(!id ? id.error() : ref.error()));
    ids.insert_or_assign(std::move(*ref), *id);
  }
  return ids;
}

}  // namespace

CoreResult<std::vector<core_types::StoredProfile>> list_install_profiles(Connection& conn, const std::string& install_id) {
  return compose_install_profiles(conn, install_id, [](const std::string&) { return nullptr; });
}

CoreResult<std::vector<core_types::StoredProfile>> compose_install_profiles(Connection& conn, const std::string& install_id,
                                                                            const KnownEntries& known) {
  auto rows = to_core(query_install_profiles(conn, install_id));
  if (!rows) return std::unexpected(rows.error());
  // Sorted again by the creation time itself: texts with and without a fraction of a second still
  // come in time order, and equal times keep their id order.
  std::stable_sort(rows->begin(), rows->end(),
                   [](const ProfileRow& a, const ProfileRow& b) { return a.created_at < b.created_at; });
  std::vector<core_types::StoredProfile> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    if (const auto* entries = known(row.id)) {
      out.push_back(profile_from_row(row, *entries));
      continue;
    }
    auto profile = profile_with_entries(conn, row);
    if (!profile) return std::unexpected(profile.error());
    out.push_back(std::move(*profile));
  }
  return out;
}

CoreResult<std::optional<core_types::StoredProfile>> load_profile(Connection& conn, const std::string& id) {
  auto row = to_core(load_profile_row(conn, id));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<core_types::StoredProfile>{};
  auto profile = profile_with_entries(conn, **row);
  if (!profile) return std::unexpected(profile.error());
  return std::optional<core_types::StoredProfile>(std::move(*profile));
}

namespace {

// The entries to write when the stored ones are known: those new or changed (a new place counts),
// and the mods no longer listed. None when the list names a mod twice (written whole, so that the
// table refuses it as before).
struct EntryChanges {
  std::vector<std::pair<std::size_t, NewProfileEntry>> upserts;  // position and entry
  std::vector<manifest::RefParts> removed;
};

CoreResult<std::optional<EntryChanges>> entry_changes(Connection& conn, const core_types::StoredProfile& p,
                                                      const std::vector<core_types::ProfileEntry>& stored) {
  // The head that stays as it is, in its place, is not looked at again: an install adds its entry
  // at the end of what may be a long profile. Its mods are the stored ones, each listed once.
  std::size_t same = 0;
  while (same < p.entries.size() && same < stored.size() && p.entries[same] == stored[same]) ++same;
  // A few entries after it are checked against the head one by one; more, through a set of it.
  constexpr std::size_t kFewChanged = 8;
  std::set<manifest::RefParts> head;
  if (p.entries.size() - same > kFewChanged) {
    for (std::size_t i = 0; i < same; ++i) head.insert(stored[i].mod_ref);
  }
  auto in_head = [&](const manifest::RefParts& ref) {
    if (p.entries.size() - same > kFewChanged) return head.contains(ref);
    return std::any_of(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(same),
                       [&](const core_types::ProfileEntry& e) { return e.mod_ref == ref; });
  };
  std::map<manifest::RefParts, std::size_t> stored_at;
  for (std::size_t i = same; i < stored.size(); ++i) stored_at.emplace(stored[i].mod_ref, i);
  std::set<manifest::RefParts> listed;
  EntryChanges changes;
  for (std::size_t i = same; i < p.entries.size(); ++i) {
    const auto& e = p.entries[i];
    if (!listed.insert(e.mod_ref).second || in_head(e.mod_ref)) return std::optional<EntryChanges>{};
    auto at = stored_at.find(e.mod_ref);
    if (at != stored_at.end() && at->second == i && stored[i] == e) continue;
    auto mod = require_install_mod(conn, p.install_id, e.mod_ref);
    if (!mod) return std::unexpected(mod.error());
    changes.upserts.emplace_back(i, NewProfileEntry{e.version_id, options_to_json(e.options), mod->id, e.enabled, e.locked});
  }
  for (std::size_t i = same; i < stored.size(); ++i) {
    if (!listed.contains(stored[i].mod_ref)) changes.removed.push_back(stored[i].mod_ref);
  }
  return std::optional<EntryChanges>(std::move(changes));
}

}  // namespace

CoreResult<void> store_profile(Connection& conn, const core_types::StoredProfile& p,
                               const std::vector<core_types::ProfileEntry>* stored_entries) {
  auto existing = to_core(load_profile_row(conn, p.id));
  if (!existing) return std::unexpected(existing.error());
  bool was_active = false;
  if (!*existing) {
    ProfileRow row{p.id, p.install_id, p.name, p.description, false, p.created_at, p.updated_at};
    if (auto r = to_core(insert_profile_row(conn, row)); !r) return r;
    // A new profile has no entries yet, whatever the caller knew.
    static const std::vector<core_types::ProfileEntry> kNone;
    stored_entries = &kNone;
  } else {
    if ((*existing)->install_id != p.install_id) {
      return std::unexpected(core_types::CoreError::conflict(fmt::format("profile {} belongs to another install", p.id)));
    }
    was_active = (*existing)->is_active;
    if (auto r = to_core(update_profile_row(conn, p.id, p.name, p.description, p.updated_at)); !r) return r;
  }
  std::optional<EntryChanges> changes;
  if (stored_entries) {
    auto found = entry_changes(conn, p, *stored_entries);
    if (!found) return std::unexpected(found.error());
    changes = std::move(*found);
  }
  if (changes) {
    std::vector<std::string> removed;
    removed.reserve(changes->removed.size());
    for (const auto& ref : changes->removed) removed.push_back(ref.to_string());
    if (auto r = to_core(write_profile_entry_changes(conn, p.id, changes->upserts, removed, p.updated_at)); !r) return r;
  } else {
    // The install's mods are looked up once: a long profile names most of them.
    auto mod_ids = install_mod_ids(conn, p.install_id);
    if (!mod_ids) return std::unexpected(mod_ids.error());
    std::vector<NewProfileEntry> entries;
    entries.reserve(p.entries.size());
    for (const auto& e : p.entries) {
      std::int64_t mod_id = 0;
      if (auto it = mod_ids->find(e.mod_ref.to_string()); it != mod_ids->end()) {
        mod_id = it->second;
      } else {
        auto mod = require_install_mod(conn, p.install_id, e.mod_ref);
        if (!mod) return std::unexpected(mod.error());
        mod_id = mod->id;
      }
      entries.push_back({e.version_id, options_to_json(e.options), mod_id, e.enabled, e.locked});
    }
    if (auto r = to_core(replace_profile_entries(conn, p.id, entries, p.updated_at)); !r) return r;
  }
  if (p.is_active) return to_core(activate_profile_row(conn, p.id, p.updated_at));
  if (was_active) return to_core(deactivate_profile_row(conn, p.id));
  return {};
}

}  // namespace qv::store
