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

json::JsonValue options_to_json(const manifest::OptionValues& options) {
  json::Object object;
  for (const auto& [id, value] : options) {
    json::JsonValue v;
    if (const bool* flag = std::get_if<bool>(&value)) {
      v = json::JsonValue(*flag);
    } else if (const std::string* text = std::get_if<std::string>(&value)) {
      v = json::JsonValue(*text);
    } else {
      json::Array list;
      for (const auto& item : std::get<std::vector<std::string>>(value)) list.emplace_back(item);
      v = json::JsonValue(std::move(list));
    }
    object.insert_or_assign(id, std::move(v));
  }
  return json::JsonValue(std::move(object));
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

core_types::StoredProfile profile_from_row(const ProfileRow& row, std::vector<core_types::ProfileEntry> entries) {
  core_types::StoredProfile out;
  out.entries = std::move(entries);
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
  return compose_install_profiles(conn, install_id, [](const std::string&) { return KnownProfileEntries{}; });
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
    const KnownProfileEntries entries = known(row.id);
    if (entries.given) {
      out.push_back(profile_from_row(row, std::move(*entries.given)));
      continue;
    }
    if (entries.held) {
      out.push_back(profile_from_row(row, *entries.held));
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

// The profile's entries as stored, read for a save whose caller does not know them. An entry whose
// stored options do not read back is kept with options that no entry has, so that the save writes
// it again rather than failing on what it replaces. An entry whose mod gives no reference (or has
// no row) cannot be named by the list: its mod id goes to `unreadable`, and the save deletes it, as
// writing the whole list anew would.
CoreResult<std::vector<core_types::ProfileEntry>> stored_entries_of(Connection& conn, const std::string& profile_id,
                                                                    std::vector<std::int64_t>& unreadable) {
  auto rows = to_core(query_profile_entries(conn, profile_id));
  if (!rows) return std::unexpected(rows.error());
  std::vector<core_types::ProfileEntry> out;
  out.reserve(rows->size());
  for (const auto& e : *rows) {
    if (!e.mod_ref) {
      unreadable.push_back(e.mod_id);
      continue;
    }
    auto ref = manifest::RefParts::from_text(*e.mod_ref);
    if (!ref) {
      unreadable.push_back(e.mod_id);
      continue;
    }
    auto options = manifest::option_values_from_json_value(e.options);
    core_types::ProfileEntry entry{std::move(*ref), e.version_id, {}, e.enabled, e.locked};
    if (options) {
      entry.options = std::move(*options);
    } else {
      entry.version_id.clear();  // no version has an empty id: the entry differs from any
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Up to this many entries to write are worked out one by one; more, through sets and one read.
constexpr std::size_t kFewChanged = 8;

// An entry to write: its index, the entry, whether its mod was listed before, and whether the
// mod's stored entry has its version already (a version stays one of its mod's while an entry uses
// it).
struct WrittenEntry {
  std::size_t index = 0;
  const core_types::ProfileEntry* entry = nullptr;
  bool again = false;
  bool version_known = false;
};

// The rows of the entries to write, in the order given (their places' order).
CoreResult<ProfileEntryChanges> changes_of(Connection& conn, const std::string& install_id,
                                           const std::vector<WrittenEntry>& written);

// The rows to write for the profile's entries, against those stored: the entries new or changed (a
// new place counts), the mods no longer listed, and the entries naming a mod listed before them.
CoreResult<ProfileEntryChanges> entry_changes(Connection& conn, const core_types::StoredProfile& p,
                                              const std::vector<core_types::ProfileEntry>& stored) {
  // The head that stays as it is, in its place, is not looked at again: an install adds its entry
  // at the end of what may be a long profile. Its mods are the stored ones, each listed once.
  std::size_t same = 0;
  while (same < p.entries.size() && same < stored.size() && p.entries[same] == stored[same]) ++same;
  // A few entries after it are checked against the head one by one; more, through a set of it.
  const bool many = p.entries.size() - same > kFewChanged;
  std::set<manifest::RefParts> head;
  if (many) {
    for (std::size_t i = 0; i < same; ++i) head.insert(stored[i].mod_ref);
  }
  auto in_head = [&](const manifest::RefParts& ref) {
    if (many) return head.contains(ref);
    return std::any_of(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(same),
                       [&](const core_types::ProfileEntry& e) { return e.mod_ref == ref; });
  };
  std::map<manifest::RefParts, std::size_t> stored_at;
  for (std::size_t i = same; i < stored.size(); ++i) stored_at.emplace(stored[i].mod_ref, i);
  std::vector<WrittenEntry> written;
  std::set<manifest::RefParts> listed;
  for (std::size_t i = same; i < p.entries.size(); ++i) {
    const auto& e = p.entries[i];
    const bool again = !listed.insert(e.mod_ref).second || in_head(e.mod_ref);
    auto at = again ? stored_at.end() : stored_at.find(e.mod_ref);
    if (at != stored_at.end() && at->second == i && stored[i] == e) continue;
    written.push_back({i, &e, again, at != stored_at.end() && stored[at->second].version_id == e.version_id});
  }
  auto changes = changes_of(conn, p.install_id, written);
  if (!changes) return std::unexpected(changes.error());
  for (std::size_t i = same; i < stored.size(); ++i) {
    if (!listed.contains(stored[i].mod_ref)) changes->removed.push_back(stored[i].mod_ref.to_string());
  }
  return changes;
}

CoreResult<ProfileEntryChanges> changes_of(Connection& conn, const std::string& install_id,
                                           const std::vector<WrittenEntry>& written) {
  // The mods of a few are looked up one by one; of more, the install's mods are read at once.
  std::unordered_map<std::string, std::int64_t> mod_ids;
  if (written.size() > kFewChanged) {
    auto ids = install_mod_ids(conn, install_id);
    if (!ids) return std::unexpected(ids.error());
    mod_ids = std::move(*ids);
  }
  ProfileEntryChanges changes;
  for (const auto& w : written) {
    const auto& e = *w.entry;
    std::int64_t mod_id = 0;
    if (auto it = mod_ids.find(e.mod_ref.to_string()); it != mod_ids.end()) {
      mod_id = it->second;
    } else {
      auto mod = require_install_mod(conn, install_id, e.mod_ref);
      if (!mod) return std::unexpected(mod.error());
      mod_id = mod->id;
    }
    ProfileEntryChange change{w.index,
                              ProfileEntryRow{.mod_id = mod_id,
                                              .version_id = e.version_id,
                                              .enabled = e.enabled,
                                              .locked = e.locked,
                                              .options = options_to_json(e.options),
                                              .mod_ref = std::nullopt},
                              w.version_known};
    (w.again ? changes.repeated : changes.upserts).push_back(std::move(change));
  }
  return changes;
}

}  // namespace

namespace {

// Writes the profile's row (inserted when new, with no entries yet) and the rows `changes_for`
// gives, told whether the profile is new; then makes it the active one or not.
template <class ChangesFor>
CoreResult<void> write_profile(Connection& conn, const core_types::StoredProfile& p, ChangesFor&& changes_for) {
  auto existing = to_core(load_profile_row(conn, p.id));
  if (!existing) return std::unexpected(existing.error());
  bool was_active = false;
  if (!*existing) {
    ProfileRow row{p.id, p.install_id, p.name, p.description, false, p.created_at, p.updated_at};
    if (auto r = to_core(insert_profile_row(conn, row)); !r) return r;
  } else {
    if ((*existing)->install_id != p.install_id) {
      return std::unexpected(core_types::CoreError::conflict(fmt::format("profile {} belongs to another install", p.id)));
    }
    was_active = (*existing)->is_active;
    if (auto r = to_core(update_profile_row(conn, p.id, p.name, p.description, p.updated_at)); !r) return r;
  }
  CoreResult<ProfileEntryChanges> changes = changes_for(!*existing);
  if (!changes) return std::unexpected(changes.error());
  if (auto r = to_core(replace_profile_entries(conn, p.id, *changes, p.updated_at)); !r) return r;
  if (p.is_active) return to_core(activate_profile_row(conn, p.id, p.updated_at));
  if (was_active) return to_core(deactivate_profile_row(conn, p.id));
  return {};
}

}  // namespace

// A save writes only the entries that differ from the stored ones and deletes those of the mods no
// longer listed, rather than deleting every entry and inserting the whole list again: the rows it
// leaves are the same, and the first entry of the list that cannot be written fails the save as
// it would then. An entry left as it was is not checked again; its version stays its mod's while
// the entry names it, and no caller deletes a version before saving a profile that still names
// it. Measured at 10,000 mods through the commands (library_scale_bench's BM_ProfileChanges,
// medians of 7 and 15 rounds, machine load 9-19 on 15 cores), against deleting and inserting every
// entry: switching one mod off or on 11-22 ms against 114-222 ms, installing one more mod 15-18 ms
// against 130-228 ms; moving one mod to the top, which renumbers nearly every entry, costs about
// the same either way (175-275 ms against 163-306 ms).
CoreResult<void> store_profile(Connection& conn, const core_types::StoredProfile& p,
                               const std::vector<core_types::ProfileEntry>* stored_entries) {
  return write_profile(conn, p, [&](bool fresh) -> CoreResult<ProfileEntryChanges> {
    // A new profile has no entries yet, whatever the caller knew.
    const std::vector<core_types::ProfileEntry> none;
    if (fresh) return entry_changes(conn, p, none);
    if (stored_entries) return entry_changes(conn, p, *stored_entries);
    std::vector<std::int64_t> unreadable;
    auto read = stored_entries_of(conn, p.id, unreadable);
    if (!read) return std::unexpected(read.error());
    if (unreadable.empty()) return entry_changes(conn, p, *read);
    // The places of the stored entries are not known from the list read: every entry is written
    // at its place, after every stored one has gone.
    auto changes = entry_changes(conn, p, none);
    if (!changes) return changes;
    for (const auto& e : *read) changes->removed.push_back(e.mod_ref.to_string());
    changes->removed_mod_ids = std::move(unreadable);
    return changes;
  });
}

bool edits_only_add(const core_types::StoredProfile& stored, const core_types::LibraryRepo::ProfileEntryEdits& edits) {
  return std::all_of(edits.replaced.begin(), edits.replaced.end(), [&](const auto& edit) {
    return edit.first < stored.entries.size() && stored.entries[edit.first] == edit.second;
  });
}

// With the stored entries all in their places, store_profile compares the whole list only to find
// that they are, and writes the added entries at the end: each is inserted (should its mod be
// listed already, the key refuses it, as it refuses a second entry of a mod there), its version
// checked first. Worked out from the added entries alone, an install of one more mod no longer
// walks (nor copies) the profile of a large library. Measured with library_scale_bench's
// BM_InstallBurst (200 installs from files back to back, median per install, machine load 10-26 on
// 15 cores): at 10,000 mods 2.2-2.7 ms against 1.9-2.4 ms at 100 (1.09-1.20x), where the copied
// and edited list took 4.4-4.5 ms against 1.9-2.0 ms (2.25x).
CoreResult<void> store_profile_edits(Connection& conn, const core_types::StoredProfile& stored,
                                     const core_types::LibraryRepo::ProfileEntryEdits& edits,
                                     platform::TimePoint updated_at) {
  core_types::StoredProfile header;
  header.id = stored.id;
  header.install_id = stored.install_id;
  header.name = stored.name;
  header.description = stored.description;
  header.is_active = stored.is_active;
  header.created_at = stored.created_at;
  header.updated_at = updated_at;
  return write_profile(conn, header, [&](bool fresh) -> CoreResult<ProfileEntryChanges> {
    if (fresh) {
      // No rows yet: every entry is written, as store_profile writes a new profile.
      core_types::StoredProfile whole = stored;
      edits.apply_to(whole);
      whole.updated_at = updated_at;
      const std::vector<core_types::ProfileEntry> none;
      return entry_changes(conn, whole, none);
    }
    std::vector<WrittenEntry> written;
    written.reserve(edits.appended.size());
    for (std::size_t i = 0; i < edits.appended.size(); ++i) {
      written.push_back({stored.entries.size() + i, &edits.appended[i], true, false});
    }
    return changes_of(conn, stored.install_id, written);
  });
}

}  // namespace qv::store
