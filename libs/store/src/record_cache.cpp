#include "qv/store/record_cache.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace qv::store {

namespace {

template <class T>
bool holds(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  for (const auto& item : from) {
    if (!holds(to, item)) to.push_back(item);
  }
}

template <class Map>
typename Map::mapped_type find_in(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// The order of the texts "owner/slug" of two references, without making the texts.
int compare_ref_texts(const manifest::RefParts& a, const manifest::RefParts& b) {
  auto at = [](const manifest::RefParts& r, std::size_t i) -> unsigned char {
    if (i < r.owner.size()) return static_cast<unsigned char>(r.owner[i]);
    if (i == r.owner.size()) return '/';
    return static_cast<unsigned char>(r.slug[i - r.owner.size() - 1]);
  };
  const std::size_t na = a.owner.size() + 1 + a.slug.size();
  const std::size_t nb = b.owner.size() + 1 + b.slug.size();
  for (std::size_t i = 0; i < std::min(na, nb); ++i) {
    if (at(a, i) != at(b, i)) return at(a, i) < at(b, i) ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// The order of a kept list of an install's versions: mods by "owner/slug", then versions in
// version order.
bool listed_before(const RecordCache::Version& a, const RecordCache::Version& b) {
  const int c = compare_ref_texts(a->mod_ref, b->mod_ref);
  if (c != 0) return c < 0;
  return a->version < b->version;
}

// Whether the cache alone holds `list`, so that a write may change it in place: copies are only
// handed out under the cache's lock, which the caller holds. The probe's count change reads the
// release of the last copy a reader let go, so what that reader did with the list comes first.
template <class T>
bool held_alone(const std::shared_ptr<T>& list) {
  if (list.use_count() != 1) return false;
  [[maybe_unused]] const std::shared_ptr<T> probe = list;
  return true;
}

}  // namespace

void TouchedRecords::add(const TouchedRecords& other) {
  append(versions, other.versions);
  append(mods_deleted, other.mods_deleted);
  append(mods_saved, other.mods_saved);
  append(version_installs, other.version_installs);
  append(mod_installs, other.mod_installs);
  append(profile_installs, other.profile_installs);
  append(settings, other.settings);
  everything = everything || other.everything;
}

bool TouchedRecords::touches_version(const std::string& install_id, const std::string& version_id) const {
  if (everything) return true;
  if (std::any_of(versions.begin(), versions.end(), [&](const auto& v) { return v.second == version_id; })) return true;
  return std::any_of(mods_deleted.begin(), mods_deleted.end(), [&](const auto& mod) { return mod.first == install_id; });
}
bool TouchedRecords::touches_versions_of(const std::string& install_id) const {
  if (everything || holds(version_installs, install_id)) return true;
  if (std::any_of(versions.begin(), versions.end(), [&](const auto& v) { return v.first == install_id; })) return true;
  return std::any_of(mods_deleted.begin(), mods_deleted.end(), [&](const auto& mod) { return mod.first == install_id; });
}
bool TouchedRecords::touches_mods_of(const std::string& install_id) const {
  if (everything || holds(mod_installs, install_id)) return true;
  return std::any_of(mods_saved.begin(), mods_saved.end(), [&](const auto& mod) { return mod.first == install_id; });
}
bool TouchedRecords::touches_profiles_of(const std::string& install_id) const {
  return everything || holds(profile_installs, install_id);
}
bool TouchedRecords::touches_setting(const std::string& key) const { return holds(settings, key); }

std::string RecordCache::key(const std::string& install_id, const std::string& version_id) {
  std::string out;
  out.reserve(install_id.size() + 1 + version_id.size());
  out += install_id;
  out += '\n';
  out += version_id;
  return out;
}

void RecordCache::watch(Marks marks) {
  std::lock_guard lock(mutex_);
  if (marks_ && *marks_ != marks) clear_locked();
  marks_ = marks;
}

void RecordCache::settle(Marks marks) {
  std::lock_guard lock(mutex_);
  if (marks_ && marks_->data_version != marks.data_version) clear_locked();
  marks_ = marks;
}

RecordCache::Version RecordCache::version(const std::string& install_id, const std::string& version_id) const {
  std::lock_guard lock(mutex_);
  return find_in(versions_, key(install_id, version_id));
}
RecordCache::Files RecordCache::files(const std::string& install_id, const std::string& version_id) const {
  std::lock_guard lock(mutex_);
  return find_in(files_, key(install_id, version_id));
}
RecordCache::Profiles RecordCache::profiles(const std::string& install_id) const {
  std::lock_guard lock(mutex_);
  return find_in(profiles_, install_id);
}
std::optional<std::string> RecordCache::install_of_profile(const std::string& profile_id) const {
  std::lock_guard lock(mutex_);
  auto it = profile_installs_.find(profile_id);
  if (it == profile_installs_.end()) return std::nullopt;
  return it->second;
}
RecordCache::Mods RecordCache::mods(const std::string& install_id) const {
  std::lock_guard lock(mutex_);
  return find_in(mods_, install_id);
}
RecordCache::Versions RecordCache::install_versions(const std::string& install_id) const {
  std::lock_guard lock(mutex_);
  return find_in(install_versions_, install_id);
}
RecordCache::Setting RecordCache::setting(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return find_in(settings_, key);
}

void RecordCache::keep_version(const std::string& install_id, core_types::StoredVersion version) {
  keep_version(install_id, std::make_shared<const core_types::StoredVersion>(std::move(version)));
}
void RecordCache::keep_version(const std::string& install_id, Version kept) {
  std::lock_guard lock(mutex_);
  note_key_locked(kept->id, key(install_id, kept->id));
  versions_.insert_or_assign(key(install_id, kept->id), std::move(kept));
}
void RecordCache::keep_files(const std::string& install_id, const std::string& version_id,
                             std::vector<core_types::StoredVersionFile> files) {
  keep_files(install_id, version_id, std::make_shared<const std::vector<core_types::StoredVersionFile>>(std::move(files)));
}
void RecordCache::keep_files(const std::string& install_id, const std::string& version_id, Files kept) {
  std::lock_guard lock(mutex_);
  note_key_locked(version_id, key(install_id, version_id));
  files_.insert_or_assign(key(install_id, version_id), std::move(kept));
}
void RecordCache::keep_records(const std::string& install_id, std::vector<KeptRecords> records) {
  std::lock_guard lock(mutex_);
  versions_.reserve(versions_.size() + records.size());
  files_.reserve(files_.size() + records.size());
  version_keys_.reserve(version_keys_.size() + records.size());
  for (auto& record : records) {
    if (record.version) {
      const std::string& id = record.version->id;
      std::string kept_key = key(install_id, id);
      note_key_locked(id, kept_key);
      versions_.insert_or_assign(std::move(kept_key), std::move(record.version));
    }
    if (record.files) {
      std::string kept_key = key(install_id, record.version_id);
      note_key_locked(record.version_id, kept_key);
      files_.insert_or_assign(std::move(kept_key), std::move(record.files));
    }
  }
}

void RecordCache::keep_profiles(const std::string& install_id, std::vector<core_types::StoredProfile> profiles) {
  auto kept = std::make_shared<std::vector<core_types::StoredProfile>>(std::move(profiles));
  std::lock_guard lock(mutex_);
  for (const auto& profile : *kept) profile_installs_.insert_or_assign(profile.id, install_id);
  profiles_.insert_or_assign(install_id, std::move(kept));
}
std::optional<std::vector<core_types::StoredProfile>> RecordCache::take_profiles(const std::string& install_id) {
  std::lock_guard lock(mutex_);
  auto it = profiles_.find(install_id);
  if (it == profiles_.end() || it->second.use_count() != 1) return std::nullopt;
  std::vector<core_types::StoredProfile> taken = std::move(*it->second);
  profiles_.erase(it);
  std::erase_if(profile_installs_, [&](const auto& entry) { return entry.second == install_id; });
  return taken;
}
void RecordCache::keep_mods(const std::string& install_id, std::vector<core_types::StoredMod> mods) {
  std::vector<std::shared_ptr<const core_types::StoredMod>> list;
  list.reserve(mods.size());
  for (auto& mod : mods) list.push_back(std::make_shared<const core_types::StoredMod>(std::move(mod)));
  auto kept = std::make_shared<std::vector<std::shared_ptr<const core_types::StoredMod>>>(std::move(list));
  std::lock_guard lock(mutex_);
  mods_.insert_or_assign(install_id, std::move(kept));
}
void RecordCache::keep_install_versions(const std::string& install_id, std::vector<Version> versions) {
  auto kept = std::make_shared<std::vector<Version>>(std::move(versions));
  std::lock_guard lock(mutex_);
  for (const auto& version : *kept) {
    note_key_locked(version->id, key(install_id, version->id));
    versions_.insert_or_assign(key(install_id, version->id), version);
  }
  install_versions_.insert_or_assign(install_id, std::move(kept));
}
void RecordCache::keep_setting(const std::string& key, std::optional<json::JsonValue> value) {
  auto kept = std::make_shared<const std::optional<json::JsonValue>>(std::move(value));
  std::lock_guard lock(mutex_);
  settings_.insert_or_assign(key, std::move(kept));
}

void RecordCache::update_version(const std::string& install_id, const std::string& version_id,
                                 std::optional<core_types::StoredVersion> now) {
  Version updated;
  if (now) updated = std::make_shared<const core_types::StoredVersion>(std::move(*now));
  std::lock_guard lock(mutex_);
  // A version id names one row of the whole library, whichever install a reader named. Where it
  // sits in a kept list of versions is looked up by its place in their order, from the version as
  // kept before (a list of a large library is not walked for it): every version of a kept list is
  // kept under its install's key too, so one that is not is in no list.
  std::unordered_map<std::string, Version> before;
  for (const auto& [install, kept] : install_versions_) {
    if (auto old = find_in(versions_, key(install, version_id))) before.emplace(install, std::move(old));
  }
  if (auto keys = version_keys_.extract(version_id)) {
    for (const auto& kept_key : keys.mapped()) {
      versions_.erase(kept_key);
      files_.erase(kept_key);
    }
  }
  if (updated) {
    note_key_locked(version_id, key(install_id, version_id));
    versions_.insert_or_assign(key(install_id, version_id), updated);
  }
  for (auto& [install, kept] : install_versions_) {
    auto at = kept->end();
    if (auto old = before.find(install); old != before.end()) {
      auto [first, last] = std::equal_range(kept->begin(), kept->end(), old->second, listed_before);
      at = std::find_if(first, last, [&](const Version& v) { return v->id == version_id; });
      if (at == last) {
        at = std::find_if(kept->begin(), kept->end(), [&](const Version& v) { return v->id == version_id; });
      }
    }
    const bool listed = at != kept->end();
    const bool belongs = updated && install == install_id;
    if (!listed && !belongs) continue;
    if (!held_alone(kept)) {
      // Copied on write: readers still hold the list they were given.
      auto list = std::make_shared<std::vector<Version>>();
      list->reserve(kept->size() + 1);
      list->insert(list->end(), kept->begin(), at);
      if (listed) list->insert(list->end(), std::next(at), kept->end());
      kept = std::move(list);
    } else if (listed) {
      // No reader holds it: changed in place, which spares a library of thousands of versions a
      // copy of its list at each write.
      kept->erase(at);
    }
    if (belongs) {
      // Before the first that comes after it: a mod after its own, or a newer version of its own.
      kept->insert(std::upper_bound(kept->begin(), kept->end(), updated, listed_before), updated);
    }
  }
}

void RecordCache::update_mod(const std::string& install_id, const manifest::RefParts& ref,
                             std::optional<core_types::StoredMod> now) {
  std::shared_ptr<const core_types::StoredMod> updated;
  if (now) updated = std::make_shared<const core_types::StoredMod>(std::move(*now));
  std::lock_guard lock(mutex_);
  auto kept = mods_.find(install_id);
  if (kept == mods_.end()) return;
  auto& list = *kept->second;
  auto at = std::lower_bound(list.begin(), list.end(), ref, [](const auto& m, const manifest::RefParts& r) {
    return compare_ref_texts(m->mod_ref, r) < 0;
  });
  const bool listed = at != list.end() && (*at)->mod_ref == ref;
  if (!listed && !updated) return;
  if (held_alone(kept->second)) {
    // No reader holds it: changed in place.
    if (listed && updated) {
      *at = std::move(updated);
    } else if (listed) {
      list.erase(at);
    } else {
      list.insert(at, std::move(updated));
    }
    return;
  }
  // Copied on write: readers still hold the list they were given.
  auto changed = std::make_shared<std::vector<std::shared_ptr<const core_types::StoredMod>>>();
  changed->reserve(list.size() + 1);
  changed->insert(changed->end(), list.begin(), at);
  if (updated) changed->push_back(std::move(updated));
  changed->insert(changed->end(), listed ? std::next(at) : at, list.end());
  kept->second = std::move(changed);
}

void RecordCache::drop(const TouchedRecords& touched) {
  if (touched.empty()) return;
  std::lock_guard lock(mutex_);
  if (touched.everything) {
    // The settings are not part of an install.
    auto settings = std::move(settings_);
    clear_locked();
    settings_ = std::move(settings);
  }
  if (!touched.mods_deleted.empty()) {
    // A deleted mod takes its versions along.
    auto gone = [&](const core_types::StoredVersion& version) {
      return std::any_of(touched.mods_deleted.begin(), touched.mods_deleted.end(), [&](const auto& mod) {
        return mod.first == version.install_id && mod.second == version.mod_ref;
      });
    };
    std::erase_if(versions_, [&](const auto& entry) { return gone(*entry.second); });
    for (auto& [install, kept] : install_versions_) {
      if (!std::any_of(kept->begin(), kept->end(), [&](const Version& v) { return gone(*v); })) continue;
      auto list = std::make_shared<std::vector<Version>>(*kept);
      std::erase_if(*list, [&](const Version& v) { return gone(*v); });
      kept = std::move(list);
    }
    // Their files are kept under their install and id alone: every list of that install goes.
    std::erase_if(files_, [&](const auto& entry) {
      const std::string install = entry.first.substr(0, entry.first.find('\n'));
      return std::any_of(touched.mods_deleted.begin(), touched.mods_deleted.end(),
                         [&](const auto& mod) { return mod.first == install; });
    });
  }
  for (const auto& install : touched.version_installs) install_versions_.erase(install);
  for (const auto& install : touched.mod_installs) mods_.erase(install);
  for (const auto& install : touched.profile_installs) {
    profiles_.erase(install);
    std::erase_if(profile_installs_, [&](const auto& entry) { return entry.second == install; });
  }
  for (const auto& key : touched.settings) settings_.erase(key);
}

void RecordCache::note_key_locked(const std::string& version_id, std::string kept_key) {
  auto& keys = version_keys_[version_id];
  if (!holds(keys, kept_key)) keys.push_back(std::move(kept_key));
}

void RecordCache::clear() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

void RecordCache::clear_locked() {
  marks_.reset();
  versions_.clear();
  files_.clear();
  version_keys_.clear();
  profiles_.clear();
  profile_installs_.clear();
  mods_.clear();
  install_versions_.clear();
  settings_.clear();
}

}  // namespace qv::store
