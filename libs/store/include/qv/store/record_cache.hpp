// The library's records as the repository last read and decoded them: a version with its manifest,
// a version's file list, the profiles of an install, the mods of an install, every version of an
// install, a setting. A large library is read in full by almost every library call; kept here, a
// call reads the database only for what changed since, which keeps the page's calls on a library
// of 10,000 mods within a quarter of a second (bench/library/library_scale_bench.cpp). Measured
// there, the first answer after a toggle, a reorder or an install (medians of 7, machine load 8-18
// on 15 cores), against reading the database at every call: mods_list 116-250 ms against
// 556-720 ms, load_order_get 35-63 ms against 817-1190 ms, conflicts_get 29-48 ms against
// 868-1116 ms. The answers are those the database gives.
//
// It stays true because every write of these tables goes through the repository, which drops
// what the write touches before it lets go of the connection, and because a value read from the
// database is kept only while the connection is still held (so a write cannot slip in between the
// read and the keeping). A write made inside a transaction is dropped again when the transaction
// ends, committed or rolled back, and until then that transaction reads what it touched from the
// database. A change it did not make (another connection's commit, which moves SQLite's data
// version, or rows written on the connection past the repository) drops everything.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qv/core_types/library/library_records.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::store {

// What a write touched, as the cache drops it (the versions are read again and put in place).
struct TouchedRecords {
  std::vector<std::pair<std::string, std::string>> versions;  // install and version id (with its files)
  std::vector<std::pair<std::string, manifest::RefParts>> mods_deleted;  // install and mod: its versions went with it
  std::vector<std::string> version_installs;  // installs whose lists of versions changed
  std::vector<std::pair<std::string, manifest::RefParts>> mods_saved;  // install and mod (read again, put in place)
  std::vector<std::string> mod_installs;      // installs whose mods changed
  std::vector<std::string> profile_installs;  // installs whose profiles changed
  std::vector<std::string> settings;          // setting keys
  bool everything = false;                    // an install deleted: mods, versions and profiles go with it

  bool empty() const {
    return !everything && versions.empty() && mods_deleted.empty() && mods_saved.empty() && version_installs.empty() &&
           mod_installs.empty() &&
           profile_installs.empty() && settings.empty();
  }
  void add(const TouchedRecords& other);
  // Whether a read of this kind must go to the database (the transaction wrote it).
  bool touches_version(const std::string& install_id, const std::string& version_id) const;
  bool touches_versions_of(const std::string& install_id) const;
  bool touches_mods_of(const std::string& install_id) const;
  bool touches_profiles_of(const std::string& install_id) const;
  bool touches_profiles() const { return everything || !profile_installs.empty(); }
  bool touches_setting(const std::string& key) const;
};

class RecordCache {
 public:
  using Version = std::shared_ptr<const core_types::StoredVersion>;
  using Files = std::shared_ptr<const std::vector<core_types::StoredVersionFile>>;
  using Profiles = std::shared_ptr<const std::vector<core_types::StoredProfile>>;
  // Each mod kept on its own: a saved mod is put in place without copying the others.
  using Mods = std::shared_ptr<const std::vector<std::shared_ptr<const core_types::StoredMod>>>;
  using Versions = std::shared_ptr<const std::vector<Version>>;
  using Setting = std::shared_ptr<const std::optional<json::JsonValue>>;

  // Where the connection stands: SQLite's data version (moved by other connections' commits) and
  // the rows changed on this connection by anyone but the download and upload rows' writers.
  struct Marks {
    std::int64_t data_version = 0;
    std::int64_t changes = 0;
    friend bool operator==(const Marks&, const Marks&) = default;
  };
  // Before a read: marks other than the last seen mean a write this cache did not see, and
  // everything is dropped.
  void watch(Marks marks);
  // After a write of its own has been taken in: its changes are known. A data version that moved
  // meanwhile still drops everything.
  void settle(Marks marks);

  Version version(const std::string& install_id, const std::string& version_id) const;
  Files files(const std::string& install_id, const std::string& version_id) const;
  Profiles profiles(const std::string& install_id) const;
  // The install whose kept profiles hold this one, when any do.
  std::optional<std::string> install_of_profile(const std::string& profile_id) const;
  Mods mods(const std::string& install_id) const;
  Versions install_versions(const std::string& install_id) const;
  Setting setting(const std::string& key) const;

  // Keeps a value read; the caller holds the connection, so no write came in between.
  void keep_version(const std::string& install_id, core_types::StoredVersion version);
  void keep_files(const std::string& install_id, const std::string& version_id,
                  std::vector<core_types::StoredVersionFile> files);
  // The same, of records made already (the caller holds the connection as above).
  void keep_version(const std::string& install_id, Version version);
  void keep_files(const std::string& install_id, const std::string& version_id, Files files);
  // Versions and file lists of one install read together, kept under one hold of the lock (a null
  // one is left as it is): at 10,000 mods, keeping each on its own (and letting go of the rows
  // read) took 37-46 ms of the first load order after a start; kept so, 12-19 ms, and the rows'
  // release 10-12 ms more.
  struct KeptRecords {
    std::string version_id;
    Version version;
    Files files;
  };
  void keep_records(const std::string& install_id, std::vector<KeptRecords> records);
  void keep_profiles(const std::string& install_id, std::vector<core_types::StoredProfile> profiles);
  // The install's kept profiles handed over, no longer kept, to a transaction that changes them in
  // place and keeps them again when it commits (none when they are not kept, or while a reader
  // still holds them): a long profile weighs as much as the library's mods.
  std::optional<std::vector<core_types::StoredProfile>> take_profiles(const std::string& install_id);
  void keep_mods(const std::string& install_id, std::vector<core_types::StoredMod> mods);
  void keep_install_versions(const std::string& install_id, std::vector<Version> versions);
  // A version as the database holds it after a write (none: deleted), put in place of the kept
  // one and into the kept list of its install, where the list's order puts it: mods by
  // "owner/slug", then versions in version order.
  void update_version(const std::string& install_id, const std::string& version_id,
                      std::optional<core_types::StoredVersion> now);
  // A mod as the database holds it after a write (none: not there), put into the kept list of its
  // install where the list's order puts it ("owner/slug"), in place of the one kept before.
  void update_mod(const std::string& install_id, const manifest::RefParts& ref, std::optional<core_types::StoredMod> now);
  void keep_setting(const std::string& key, std::optional<json::JsonValue> value);

  // Drops what a write touched; called while the writer holds the connection.
  void drop(const TouchedRecords& touched);
  void clear();

 private:
  static std::string key(const std::string& install_id, const std::string& version_id);
  void clear_locked();
  // Notes a key under which a version or its files are kept.
  void note_key_locked(const std::string& version_id, std::string kept_key);

  mutable std::mutex mutex_;
  std::optional<Marks> marks_;
  std::unordered_map<std::string, Version> versions_;  // by install id and version id
  std::unordered_map<std::string, Files> files_;       // the same key
  // Every key a version id was kept under, in either map (a version id names one row of the whole
  // library, whichever install a reader named): a write of it drops them without a walk of all.
  std::unordered_map<std::string, std::vector<std::string>> version_keys_;
  std::unordered_map<std::string, std::shared_ptr<std::vector<core_types::StoredProfile>>> profiles_;  // by install id
  std::unordered_map<std::string, std::string> profile_installs_;  // profile id to install id, of the kept profiles
  // Held as lists a write may change in place while no reader holds them; handed out as Profiles,
  // Mods and Versions, which readers only read.
  std::unordered_map<std::string, std::shared_ptr<std::vector<std::shared_ptr<const core_types::StoredMod>>>> mods_;
  std::unordered_map<std::string, std::shared_ptr<std::vector<Version>>> install_versions_;
  std::unordered_map<std::string, Setting> settings_;
};

}  // namespace qv::store
