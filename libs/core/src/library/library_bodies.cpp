#include "qv/core/library/library_bodies.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "qv/core/install/dependency_rows.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/library/transaction_runner.hpp"
#include "qv/core_types/library/installed_versions.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;
using manifest::RefParts;

namespace {

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool contains(const std::vector<RefParts>& refs, const RefParts& r) {
  return std::find(refs.begin(), refs.end(), r) != refs.end();
}

// Adds the ids of the versions of `mod_refs` that the profile names: only the versions of the
// mods pruned can be in the way.
void note_version_in_use(const ProfileEntry& e, const std::vector<RefParts>& mod_refs, std::set<std::string>& in_use) {
  if (contains(mod_refs, e.mod_ref)) in_use.insert(e.version_id);
}
void note_versions_in_use(const StoredProfile& profile, const std::vector<RefParts>& mod_refs, std::set<std::string>& in_use) {
  for (const auto& e : profile.entries) note_version_in_use(e, mod_refs, in_use);
}

// A profile as an install changes it, read where the library shares it rather than copied (a long
// profile weighs as much as the library's mods): the entries it changes are copied, and those it
// adds at the end are kept beside them. The changed profiles are written together once all are
// visited, in the same transaction, so the rows come out as when each is written at once; the
// library's kept records make this the fast road (figures at qv/store/record_cache.hpp).
class ProfileDraft {
 public:
  explicit ProfileDraft(const StoredProfile& stored) : stored_(&stored) {}

  const StoredProfile& profile() const { return *stored_; }
  std::size_t size() const { return stored_->entries.size() + edits_.appended.size(); }
  const ProfileEntry& at(std::size_t i) const {
    if (i >= stored_->entries.size()) return edits_.appended[i - stored_->entries.size()];
    for (const auto& [index, entry] : edits_.replaced) {
      if (index == i) return entry;
    }
    return stored_->entries[i];
  }
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < size(); ++i) f(at(i));
  }
  // The first entry of the mod, to change; valid until the next change.
  ProfileEntry* entry_for(const RefParts& ref) {
    const auto& stored = stored_->entries;
    auto found = std::find_if(stored.begin(), stored.end(), [&](const ProfileEntry& e) { return e.mod_ref == ref; });
    if (found != stored.end()) {
      const auto index = static_cast<std::size_t>(found - stored.begin());
      for (auto& [at, entry] : edits_.replaced) {
        if (at == index) return &entry;
      }
      return &edits_.replaced.emplace_back(index, *found).second;
    }
    auto added = std::find_if(edits_.appended.begin(), edits_.appended.end(),
                              [&](const ProfileEntry& e) { return e.mod_ref == ref; });
    return added == edits_.appended.end() ? nullptr : &*added;
  }
  // Adds an entry at the end of the profile; valid until the next change.
  ProfileEntry& append(ProfileEntry entry) { return edits_.appended.emplace_back(std::move(entry)); }

  LibraryRepo::ProfileEntryEdits& edits() { return edits_; }

 private:
  const StoredProfile* stored_;
  LibraryRepo::ProfileEntryEdits edits_;
};

// Visits the install's profiles oldest first; `change` says whether it changed a profile, which
// is then written at once with its new time.
template <class Change>
CoreResult<void> change_profiles(LibraryRepo& tx, const std::string& install_id, platform::TimePoint now, Change change) {
  auto profiles = tx.list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  for (auto& profile : *profiles) {
    auto changed = change(profile);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) continue;
    profile.updated_at = now;
    if (auto saved = tx.save_given_profile(std::move(profile)); !saved) return saved;
  }
  return {};
}

// change_profiles of an install's few changes, on drafts of the profiles as the library shares
// them: `visit` sees each draft as it stands afterwards. The changed ones are written once the
// shared profiles are let go, so that the repository may change what it keeps in place.
template <class Change, class Visit>
CoreResult<void> change_shared_profiles(LibraryRepo& tx, const std::string& install_id, platform::TimePoint now,
                                        Change change, Visit visit) {
  auto shared = tx.shared_profiles(install_id);
  if (!shared) return std::unexpected(shared.error());
  std::vector<std::pair<std::string, ProfileDraft>> changed_drafts;
  for (const auto& profile : **shared) {
    ProfileDraft draft(profile);
    auto changed = change(draft);
    if (!changed) return std::unexpected(changed.error());
    visit(std::as_const(draft));
    if (*changed) changed_drafts.emplace_back(profile.id, std::move(draft));
  }
  // The drafts keep only what they changed from here on.
  shared->reset();
  for (auto& [id, draft] : changed_drafts) {
    if (auto saved = tx.save_profile_edits(install_id, id, draft.edits(), now); !saved) return saved;
  }
  return {};
}

template <class T>
CoreResult<bool> as_ran(CoreResult<T> r) {
  if (!r) return std::unexpected(r.error());
  return true;
}

CoreResult<void> drop_flag(CoreResult<bool> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::uint64_t keep_count(const std::optional<json::JsonValue>& setting, std::string_view stored_text) {
  if (!setting) return 1;
  if (const auto* n = setting->as_unsigned()) return std::min<std::uint64_t>(*n, kMaxKeepPreviousVersions);
  // A whole number beyond 64 bits comes back as a double: its text, digits only (JSON allows no
  // sign but a minus and no leading zero), shows it was written without fraction or exponent.
  if (setting->as_double() != nullptr) {
    constexpr std::string_view kJsonSpace = " \t\n\r";
    std::string_view text = stored_text;
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(kJsonSpace)));
    text = text.substr(0, text.find_last_not_of(kJsonSpace) + 1);
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
      return kMaxKeepPreviousVersions;
    }
  }
  return 1;
}

CoreResult<std::uint64_t> read_keep_count(LibraryRepo& repo) {
  const std::string key(kKeepPreviousVersionsKey);
  auto setting = repo.get_setting(key);
  if (!setting) return std::unexpected(setting.error());
  if (!*setting || (*setting)->as_double() == nullptr) return keep_count(*setting);
  auto text = repo.get_setting_text(key);
  if (!text) return std::unexpected(text.error());
  return keep_count(*setting, text->value_or(std::string()));
}

void prune_options(manifest::OptionValues& options, const std::vector<manifest::ModOption>& definitions) {
  std::erase_if(options, [&](const auto& kv) {
    return std::none_of(definitions.begin(), definitions.end(),
                        [&](const manifest::ModOption& d) { return d.id == kv.first; });
  });
}

CoreResult<std::vector<fs::path>> prune_kept_versions(LibraryRepo& tx, const std::string& install_id,
                                                      const std::vector<RefParts>& mod_refs, std::uint64_t keep,
                                                      const std::vector<std::string>& spare_ids,
                                                      const std::set<std::string>* used) {
  std::set<std::string> read;
  if (!used) {
    auto listed = tx.list_profiles(install_id);
    if (!listed) return std::unexpected(listed.error());
    for (const auto& p : *listed) note_versions_in_use(p, mod_refs, read);
    used = &read;
  }
  const std::set<std::string>& in_use = *used;
  std::vector<fs::path> folders;
  for (const auto& mod_ref : mod_refs) {
    auto mod = tx.find_mod(install_id, mod_ref);
    if (!mod) return std::unexpected(mod.error());
    std::optional<platform::Version> pinned;
    if (*mod) pinned = (*mod)->pinned_version;
    auto versions = tx.list_versions(install_id, mod_ref);
    if (!versions) return std::unexpected(versions.error());
    std::vector<StoredVersion> candidates;
    for (auto& v : *versions) {
      if (contains(spare_ids, v.id) || (pinned && *pinned == v.version) || in_use.contains(v.id)) continue;
      candidates.push_back(std::move(v));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const StoredVersion& a, const StoredVersion& b) { return a.version < b.version; });
    std::size_t drop = candidates.size() > keep ? candidates.size() - keep : 0;
    for (std::size_t i = 0; i < drop; ++i) {
      if (auto r = tx.delete_version(install_id, candidates[i].id); !r) return std::unexpected(r.error());
      folders.push_back(candidates[i].staging_path);
    }
  }
  return folders;
}

CoreResult<void> apply_installed_versions(LibraryRepo& repo, const ArchivePort& archive, const StoredInstall& install,
                                          const std::vector<StoredVersion>& new_versions,
                                          const std::vector<RefParts>& enable_refs, platform::TimePoint now) {
  if (new_versions.empty()) return {};
  const std::string& install_id = install.id;
  auto folders = run_in_transaction<std::vector<fs::path>>(
      repo, [&](LibraryRepo& tx) -> CoreResult<std::vector<fs::path>> {
        std::vector<RefParts> refs;
        std::vector<std::string> spare;
        for (const auto& v : new_versions) {
          if (!contains(refs, v.mod_ref)) refs.push_back(v.mod_ref);
          spare.push_back(v.id);
        }
        std::set<std::string> in_use;  // by the profiles as written
        auto changed = change_shared_profiles(tx, install_id, now, [&](ProfileDraft& profile) -> CoreResult<bool> {
          bool changed = false;
          const bool active = profile.profile().is_active;
          for (const auto& version : new_versions) {
            auto mod = tx.find_mod(install_id, version.mod_ref);
            if (!mod) return std::unexpected(mod.error());
            bool pinned = *mod && (*mod)->update_policy == UpdatePolicy::Pinned;
            ProfileEntry* entry = profile.entry_for(version.mod_ref);
            if (entry) {
              if (!pinned && entry->version_id != version.id) {
                entry->version_id = version.id;
                prune_options(entry->options, version.manifest.options);
                changed = true;
              }
            } else if (active) {
              entry = &profile.append(ProfileEntry{version.mod_ref, version.id, {}, true, false});
              changed = true;
            }
            if (active && entry && contains(enable_refs, version.mod_ref) && !entry->enabled) {
              entry->enabled = true;
              changed = true;
            }
          }
          return changed;
        }, [&](const ProfileDraft& profile) {
          profile.for_each([&](const ProfileEntry& e) { note_version_in_use(e, refs, in_use); });
        });
        if (!changed) return std::unexpected(changed.error());
        auto keep = read_keep_count(tx);
        if (!keep) return std::unexpected(keep.error());
        return prune_old_versions(tx, install, refs, *keep, spare, &in_use);
      });
  if (!folders) return std::unexpected(folders.error());
  delete_staging_folders(archive, *folders, install.staging_root, kInstallLogTarget,
                         "could not delete an old staging folder");
  return {};
}

CoreResult<void> record_installed_version(LibraryRepo& repo, const std::string& install_id,
                                          const StoredVersion& version, ModSource source,
                                          const std::vector<StoredVersionFile>& files) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    auto found = tx.find_mod(install_id, version.mod_ref);
    if (!found) return std::unexpected(found.error());
    StoredMod mod;
    if (!*found) {
      mod.install_id = install_id;
      mod.mod_ref = version.mod_ref;
      mod.name = version.manifest.name;
      mod.categories = version.manifest.categories;
      mod.source = source;
      mod.update_policy = UpdatePolicy::Notify;
    } else {
      mod = std::move(**found);
      auto versions = tx.list_versions(install_id, version.mod_ref);
      if (!versions) return std::unexpected(versions.error());
      // A newer version already in the library keeps the mod's name and categories. The
      // repository lists a mod's versions in ascending version order (not newest installed first,
      // as the list of transaction bodies has it), so "the last of the list is higher" is "some
      // installed version is higher": the name follows the highest installed version.
      bool newer_present = std::any_of(versions->begin(), versions->end(),
                                       [&](const StoredVersion& v) { return v.version > version.version; });
      if (!newer_present) {
        mod.name = version.manifest.name;
        mod.categories = version.manifest.categories;
      }
    }
    if (auto r = tx.save_mod(mod); !r) return std::unexpected(r.error());
    return as_ran(tx.save_version(version, files));
  }));
}

CoreResult<std::vector<fs::path>> uninstall_mods(LibraryRepo& repo, const ArchivePort& archive,
                                                 const StoredInstall& install,
                                                 const std::vector<RefParts>& mod_refs, platform::TimePoint now) {
  const std::string& install_id = install.id;
  auto folders = run_in_transaction<std::vector<fs::path>>(
      repo, [&](LibraryRepo& tx) -> CoreResult<std::vector<fs::path>> {
        std::vector<fs::path> removed;
        for (const auto& mod_ref : mod_refs) {
          auto mod = tx.find_mod(install_id, mod_ref);
          if (!mod) return std::unexpected(mod.error());
          if (!*mod) return std::unexpected(CoreError::not_found("Mod", mod_ref.to_string()));
          auto versions = tx.list_versions(install_id, mod_ref);
          if (!versions) return std::unexpected(versions.error());
          for (const auto& v : *versions) removed.push_back(v.staging_path);
          if (auto r = tx.delete_mod(install_id, mod_ref); !r) return std::unexpected(r.error());
        }
        auto changed = change_profiles(tx, install_id, now, [&](StoredProfile& profile) -> CoreResult<bool> {
          auto erased = std::erase_if(profile.entries,
                                      [&](const ProfileEntry& e) { return contains(mod_refs, e.mod_ref); });
          return erased > 0;
        });
        if (!changed) return std::unexpected(changed.error());
        return removed;
      });
  if (!folders) return folders;
  return delete_staging_folders(archive, *folders, install.staging_root, kLibraryLogTarget,
                                "could not delete a staging folder");
}

namespace {

// Sets the active flag on the record with the id and clears it on every other, saving each
// record whose flag changes; NotFound `label` when none matched (the caller's transaction then
// restores the flags cleared on the way).
template <class Record, class Save>
CoreResult<Record> select_active(std::vector<Record> records, const std::string& id, std::string label, Save save) {
  std::optional<Record> chosen;
  for (auto& record : records) {
    bool wanted = record.id == id;
    if (record.is_active != wanted) {
      record.is_active = wanted;
      if (auto r = save(record); !r) return std::unexpected(r.error());
    }
    if (wanted) chosen = record;
  }
  if (!chosen) return std::unexpected(CoreError::not_found(std::move(label), id));
  return std::move(*chosen);
}

}  // namespace

CoreResult<StoredInstall> set_active_game_install(LibraryRepo& repo, const std::string& install_id) {
  return run_in_transaction<StoredInstall>(repo, [&](LibraryRepo& tx) -> CoreResult<StoredInstall> {
    auto installs = tx.list_installs();
    if (!installs) return std::unexpected(installs.error());
    return select_active(std::move(*installs), install_id, "Game install",
                         [&](const StoredInstall& i) { return tx.save_install(i); });
  });
}

CoreResult<StoredProfile> switch_profile(LibraryRepo& repo, const std::string& install_id,
                                         const std::string& profile_id) {
  return run_in_transaction<StoredProfile>(repo, [&](LibraryRepo& tx) -> CoreResult<StoredProfile> {
    auto profiles = tx.list_profiles(install_id);
    if (!profiles) return std::unexpected(profiles.error());
    return select_active(std::move(*profiles), profile_id, "Profile",
                         [&](const StoredProfile& p) { return tx.save_profile(p); });
  });
}

CoreResult<KeepPreviousOutcome> set_keep_previous_versions(LibraryRepo& repo, const ArchivePort& archive,
                                                           std::uint64_t limit) {
  if (limit > kMaxKeepPreviousVersions) {
    return std::unexpected(CoreError::validation(
        fmt::format("Keep between 0 and {} previous versions.", kMaxKeepPreviousVersions)));
  }
  auto installs = repo.list_installs();
  if (!installs) return std::unexpected(installs.error());
  // Pruned folders per install, so each is checked against its own staging root.
  std::vector<std::vector<fs::path>> per_install(installs->size());
  auto outcome = run_in_transaction<KeepPreviousOutcome>(
      repo, [&](LibraryRepo& tx) -> CoreResult<KeepPreviousOutcome> {
        if (auto r = tx.put_setting(std::string(kKeepPreviousVersionsKey), json::JsonValue(limit)); !r) {
          return std::unexpected(r.error());
        }
        KeepPreviousOutcome out;
        for (std::size_t i = 0; i < installs->size(); ++i) {
          const auto& install = (*installs)[i];
          auto mods = tx.list_mods(install.id);
          if (!mods) return std::unexpected(mods.error());
          std::vector<RefParts> refs;
          for (const auto& m : *mods) refs.push_back(m.mod_ref);
          auto folders = prune_kept_versions(tx, install.id, refs, limit, {});
          if (!folders) return std::unexpected(folders.error());
          if (folders->empty()) continue;
          out.installs_pruned.push_back(install.id);
          out.pruned_folders.insert(out.pruned_folders.end(), folders->begin(), folders->end());
          per_install[i] = std::move(*folders);
        }
        return out;
      });
  if (!outcome) return outcome;
  for (std::size_t i = 0; i < installs->size(); ++i) {
    delete_staging_folders(archive, per_install[i], (*installs)[i].staging_root, kLibraryLogTarget,
                           "could not delete an old staging folder");
  }
  return outcome;
}

namespace {

// The rest of `path` below `folder` when `path` lies inside it (whole components), else none.
std::optional<fs::path> relative_inside(const fs::path& path, const fs::path& folder) {
  fs::path p = path.lexically_normal();
  fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *pi != *fi) return std::nullopt;
    ++pi;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi) rest /= *pi;
  return rest;
}

}  // namespace

CoreResult<void> record_library_folder_switch(LibraryRepo& repo, const StoredInstall& install,
                                              const fs::path& old_folder, const fs::path& new_folder) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    auto versions = tx.list_install_versions(install.id);
    if (!versions) return std::unexpected(versions.error());
    for (auto& v : *versions) {
      auto rest = relative_inside(v.staging_path, old_folder);
      if (!rest) continue;
      auto files = tx.list_version_files(install.id, v.id);
      if (!files) return std::unexpected(files.error());
      v.staging_path = rest->empty() ? new_folder : new_folder / *rest;
      if (auto r = tx.save_version(v, *files); !r) return std::unexpected(r.error());
    }
    // The row as stored now, so that a change of another column since `install` was read (the
    // deploy method, the active mark, launch options, which may change while the move job runs)
    // stays: writing the record as it was read would silently undo that change.
    auto current = get_game_install(tx, install.id);
    if (!current) return std::unexpected(current.error());
    current->staging_root = install.staging_root;
    return as_ran(tx.save_install(*current));
  }));
}

CoreResult<void> add_game_install_records(LibraryRepo& repo, const StoredInstall& install,
                                          const StoredProfile& first_profile) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    if (auto r = tx.save_install(install); !r) return std::unexpected(r.error());
    return as_ran(tx.save_profile(first_profile));
  }));
}

CoreResult<void> remove_game_install_records(LibraryRepo& repo, const std::string& install_id) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    if (auto r = tx.delete_install(install_id); !r) return std::unexpected(r.error());
    auto installs = tx.list_installs();
    if (!installs) return std::unexpected(installs.error());
    bool any_active = std::any_of(installs->begin(), installs->end(), [](const StoredInstall& i) { return i.is_active; });
    if (installs->empty() || any_active) return true;
    StoredInstall first = installs->front();
    first.is_active = true;
    return as_ran(tx.save_install(first));
  }));
}

CoreResult<void> pin_mod_version(LibraryRepo& repo, const std::string& install_id, const RefParts& mod_ref,
                                 const std::string& pinned_version_id, platform::TimePoint now) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    return as_ran(change_profiles(tx, install_id, now, [&](StoredProfile& profile) -> CoreResult<bool> {
      ProfileEntry* entry = profile_entry_for(profile, mod_ref);
      if (!entry || entry->version_id == pinned_version_id) return false;
      entry->version_id = pinned_version_id;
      return true;
    }));
  }));
}

CoreResult<void> save_mod_pin(LibraryRepo& repo, const std::string& install_id, const RefParts& mod_ref,
                              const std::optional<platform::Version>& version) {
  auto mod = repo.find_mod(install_id, mod_ref);
  if (!mod) return std::unexpected(mod.error());
  if (!*mod) return std::unexpected(CoreError::not_found("Mod", mod_ref.to_string()));
  StoredMod changed = std::move(**mod);
  if (version) {
    changed.pinned_version = *version;
    changed.update_policy = UpdatePolicy::Pinned;
  } else {
    changed.pinned_version.reset();
    if (changed.update_policy == UpdatePolicy::Pinned) changed.update_policy = UpdatePolicy::Notify;
  }
  return repo.save_mod(changed);
}

CoreResult<void> rollback_mod_version(LibraryRepo& repo, const std::string& install_id, const RefParts& mod_ref,
                                      const std::string& current_version_id, const std::string& earlier_version_id,
                                      const std::vector<manifest::ModOption>& earlier_options,
                                      platform::TimePoint now) {
  return drop_flag(run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    return as_ran(change_profiles(tx, install_id, now, [&](StoredProfile& profile) -> CoreResult<bool> {
      ProfileEntry* entry = profile_entry_for(profile, mod_ref);
      if (!entry || entry->version_id != current_version_id) return false;
      entry->version_id = earlier_version_id;
      prune_options(entry->options, earlier_options);
      return true;
    }));
  }));
}

}  // namespace qv::core
