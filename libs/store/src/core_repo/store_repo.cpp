#include "qv/store/store_repo.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "../row_support.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/store/install_rows.hpp"
#include "qv/store/json_columns.hpp"
#include "qv/store/mod_rows.hpp"
#include "qv/store/profile_rows.hpp"
#include "qv/store/record_cache.hpp"
#include "records.hpp"

namespace qv::store {

using core_types::CoreError;

namespace {

constexpr std::string_view kNativeBackupKey = "native.storage-v1-backup";

// Rolls back an open transaction when an exception leaves the scope, so that no transaction
// outlives the call that began it.
class RollbackOnUnwind {
 public:
  explicit RollbackOnUnwind(Connection& conn) : conn_(conn), uncaught_(std::uncaught_exceptions()) {}
  ~RollbackOnUnwind() {
    if (std::uncaught_exceptions() > uncaught_ && !conn_.is_autocommit()) (void)conn_.execute_batch("ROLLBACK");
  }

 private:
  Connection& conn_;
  int uncaught_;
};

// Ends a transaction: COMMIT after success (rolled back when it does not end the transaction),
// ROLLBACK after a failure.
CoreResult<void> finish_transaction(Connection& conn, CoreResult<void> result) {
  if (result) {
    auto commit = conn.execute_batch("COMMIT");
    if (!conn.is_autocommit()) {
      (void)conn.execute_batch("ROLLBACK");
      if (commit) return {};  // cannot happen: a successful COMMIT ends the transaction
    }
    if (!commit) return std::unexpected(core_error_from_sqlite(commit.error()));
    return {};
  }
  if (!conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
  return result;
}

// ---- Work shared by both implementations.

CoreResult<std::optional<json::JsonValue>> read_setting_row(Connection& conn, const std::string& key) {
  auto stmt = conn.prepare_cached("SELECT value_json FROM setting WHERE key = ?1");
  if (!stmt) return std::unexpected(core_error_from_sqlite(stmt.error()));
  if (auto b = (*stmt)->bind_all({key}); !b) return std::unexpected(core_error_from_sqlite(b.error()));
  auto text = to_core(query_optional(**stmt, [](const Row& row) { return row.text(0); }));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<json::JsonValue>{};
  auto value = parse_json_column(**text);
  if (!value) {
    return std::unexpected(core_error_from_store(StoreError(StoreError::Json{key, value.error()})));
  }
  return std::optional<json::JsonValue>(std::move(*value));
}

// The row's text as stored, unread: the kept count looks at how its number is written.
CoreResult<std::optional<std::string>> read_setting_text_row(Connection& conn, const std::string& key) {
  auto stmt = conn.prepare_cached("SELECT value_json FROM setting WHERE key = ?1");
  if (!stmt) return std::unexpected(core_error_from_sqlite(stmt.error()));
  if (auto b = (*stmt)->bind_all({key}); !b) return std::unexpected(core_error_from_sqlite(b.error()));
  return to_core(query_optional(**stmt, [](const Row& row) { return row.text(0); }));
}

CoreResult<void> write_setting_row(Connection& conn, const std::string& key, const json::JsonValue& value) {
  auto text = to_core(json_value_to_column_text(key, value));
  if (!text) return std::unexpected(text.error());
  auto stmt = conn.prepare_cached(
      "INSERT INTO setting (key, value_json) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value_json = "
      "excluded.value_json");
  if (!stmt) return std::unexpected(core_error_from_sqlite(stmt.error()));
  if (auto r = (*stmt)->run({key, *text}); !r) return std::unexpected(core_error_from_sqlite(r.error()));
  return {};
}

CoreResult<void> set_remote_meta_work(Connection& conn, const std::string& install_id, const std::string& version_id,
                                      const std::optional<json::JsonValue>& meta) {
  auto found = find_install_version(conn, install_id, version_id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(CoreError::not_found("version", version_id));
  return to_core(update_remote_meta_row(conn, version_id, meta));
}

CoreResult<void> delete_mod_work(Connection& conn, const std::string& install_id, const manifest::RefParts& ref) {
  auto row = to_core(find_mod_row(conn, install_id, ref.owner, ref.slug));
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  auto deleted = to_core(delete_mod_row(conn, (*row)->id));
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

CoreResult<std::optional<core_types::StoredMod>> find_mod_work(Connection& conn, const std::string& install_id,
                                                         const manifest::RefParts& ref) {
  auto row = to_core(find_mod_row(conn, install_id, ref.owner, ref.slug));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<core_types::StoredMod>{};
  auto mod = mod_from_row(**row);
  if (!mod) return std::unexpected(mod.error());
  return std::optional<core_types::StoredMod>(std::move(*mod));
}

// `unreadable_meta`, when given, receives the error of unreadable remote metadata instead of its
// warning being logged.
CoreResult<std::optional<core_types::StoredVersion>> get_version_work(Connection& conn, const std::string& install_id,
                                                                const std::string& version_id,
                                                                std::optional<std::string>* unreadable_meta = nullptr) {
  auto found = find_install_version(conn, install_id, version_id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<core_types::StoredVersion>{};
  auto version = unreadable_meta ? version_from_row((*found)->first, (*found)->second, *unreadable_meta)
                                 : version_from_row((*found)->first, (*found)->second);
  if (!version) return std::unexpected(version.error());
  return std::optional<core_types::StoredVersion>(std::move(*version));
}

CoreResult<std::optional<json::JsonValue>> meta_json(const std::optional<core_types::RemoteMeta>& meta) {
  if (!meta) return std::optional<json::JsonValue>{};
  auto json = remote_meta_to_json(*meta);
  if (!json) return std::unexpected(json.error());
  return std::optional<json::JsonValue>(std::move(*json));
}

// ---- The kept records, read through by both implementations. `fresh`: the caller's transaction
// wrote what is asked, so the database answers and nothing is kept.

std::int64_t own_changes(Connection& conn, LibraryDb& db) {
  return conn.total_changes() - static_cast<std::int64_t>(db.unwatched_changes().load());
}

// Where the connection stands now; none when it cannot be read.
std::optional<RecordCache::Marks> connection_marks(Connection& conn, LibraryDb& db) {
  auto stmt = conn.prepare_cached("PRAGMA data_version");
  if (!stmt) return std::nullopt;
  auto row = (*stmt)->step();
  if (!row || !*row) return std::nullopt;
  auto value = (*stmt)->int64(0);
  if (!value) return std::nullopt;
  return RecordCache::Marks{*value, own_changes(conn, db)};
}

void watch_other_writers(Connection& conn, LibraryDb& db, RecordCache& cache) {
  if (auto marks = connection_marks(conn, db)) return cache.watch(*marks);
  cache.clear();
}

// The entries of one profile of a list, when it holds that profile.
const std::vector<core_types::ProfileEntry>* entries_of(const std::vector<core_types::StoredProfile>& profiles,
                                                        const std::string& profile_id) {
  for (const auto& profile : profiles) {
    if (profile.id == profile_id) return &profile.entries;
  }
  return nullptr;
}
std::vector<core_types::ProfileEntry>* entries_of(std::vector<core_types::StoredProfile>& profiles,
                                                  const std::string& profile_id) {
  for (auto& profile : profiles) {
    if (profile.id == profile_id) return &profile.entries;
  }
  return nullptr;
}

// A version whose remote metadata does not read is never kept: every read of its row logs the
// warning "ignoring unreadable remote metadata", so each read of it goes to the database.

CoreResult<std::optional<core_types::StoredVersion>> kept_version(Connection& conn, RecordCache& cache, bool fresh,
                                                                  const std::string& install_id,
                                                                  const std::string& version_id) {
  if (!fresh) {
    if (auto kept = cache.version(install_id, version_id)) return std::optional<core_types::StoredVersion>(*kept);
  }
  std::optional<std::string> unreadable;
  auto version = get_version_work(conn, install_id, version_id, &unreadable);
  if (unreadable) log_unreadable_remote_meta(version_id, *unreadable);
  if (!fresh && version && *version && !unreadable) cache.keep_version(install_id, **version);
  return version;
}

CoreResult<std::vector<core_types::StoredVersionFile>> kept_files(Connection& conn, RecordCache& cache, bool fresh,
                                                                  const std::string& install_id,
                                                                  const std::string& version_id) {
  if (!fresh) {
    if (auto kept = cache.files(install_id, version_id)) return *kept;
  }
  auto files = query_version_files(conn, install_id, version_id);
  if (!fresh && files) cache.keep_files(install_id, version_id, *files);
  return files;
}

CoreResult<std::shared_ptr<const core_types::StoredVersion>> kept_shared_version(Connection& conn, RecordCache& cache,
                                                                              bool fresh, const std::string& install_id,
                                                                              const std::string& version_id) {
  if (!fresh) {
    if (auto kept = cache.version(install_id, version_id)) return kept;
  }
  std::optional<std::string> unreadable;
  auto version = get_version_work(conn, install_id, version_id, &unreadable);
  if (unreadable) log_unreadable_remote_meta(version_id, *unreadable);
  if (!version) return std::unexpected(version.error());
  if (!*version) return std::shared_ptr<const core_types::StoredVersion>();
  if (fresh || unreadable) return std::make_shared<const core_types::StoredVersion>(std::move(**version));
  cache.keep_version(install_id, std::move(**version));
  return cache.version(install_id, version_id);
}

CoreResult<std::shared_ptr<const std::vector<core_types::StoredVersionFile>>> kept_shared_files(
    Connection& conn, RecordCache& cache, bool fresh, const std::string& install_id, const std::string& version_id) {
  if (!fresh) {
    if (auto kept = cache.files(install_id, version_id)) return kept;
  }
  auto files = query_version_files(conn, install_id, version_id);
  if (!files) return std::unexpected(files.error());
  if (fresh) return std::make_shared<const std::vector<core_types::StoredVersionFile>>(std::move(*files));
  cache.keep_files(install_id, version_id, std::move(*files));
  return cache.files(install_id, version_id);
}

// Below this many versions not kept yet, each is read on its own: reading the rows of the whole
// install costs more than a few lookups.
constexpr std::size_t kKeepTogetherFrom = 32;

// Keeps the versions of `version_ids` not kept yet (each with its files when asked for), read with
// one statement per table for the whole install rather than three per version, and decoded on
// several threads: the first load order after a start on 10,000 mods spent about 260 of its
// 465 ms reading and decoding them one by one. A version the install's rows do not hold, or whose rows
// do not convert, is left to the reading one by one, which gives its answer or its error; so is
// everything when a statement here fails.
// A version whose remote metadata does not read is not kept (nor its warning logged here): the read
// of its row logs it.
void keep_install_records(Connection& conn, RecordCache& cache, const std::string& install_id,
                          const std::vector<std::string>& version_ids, bool with_files) {
  std::unordered_set<std::string_view> missing;
  for (const auto& id : version_ids) {
    if (!cache.version(install_id, id) || (with_files && !cache.files(install_id, id))) missing.insert(id);
  }
  if (missing.size() < kKeepTogetherFrom) return;
  // In no set order: each row is found by its id (at 10,000 mods the sorts of the mods and of the
  // versions took 6 and 11 ms).
  auto mods = scan_install_mod_rows(conn, install_id);
  if (!mods) return;
  std::unordered_map<std::int64_t, const ModRow*> mod_of;
  for (const auto& mod : *mods) mod_of.emplace(mod.id, &mod);
  auto rows = scan_install_version_rows(conn, install_id);
  if (!rows) return;
  std::unordered_map<std::string_view, const VersionRow*> row_of;
  for (const auto& row : *rows) row_of.emplace(row.id, &row);
  // What each missing version needs, decoded side by side (the file rows' paths taken over), then
  // kept (and its warnings logged) in the order asked, as reading them one by one would.
  struct Decoded {
    const VersionRow* row = nullptr;
    const ModRow* mod = nullptr;
    bool version_wanted = false;
    bool files_wanted = false;
    RecordCache::Version version;
    std::optional<std::string> unreadable_meta;
    RecordCache::Files files;
  };
  std::vector<Decoded> decoded;
  decoded.reserve(missing.size());
  std::unordered_set<std::string_view> files_wanted;
  for (const auto& id : version_ids) {
    if (!missing.erase(id)) continue;  // kept, or met before
    auto row = row_of.find(id);
    if (row == row_of.end()) continue;
    auto mod = mod_of.find(row->second->mod_id);
    if (mod == mod_of.end()) continue;
    Decoded d;
    d.row = row->second;
    d.mod = mod->second;
    d.version_wanted = !cache.version(install_id, id);
    d.files_wanted = with_files && !cache.files(install_id, id);
    if (d.files_wanted) files_wanted.insert(d.row->id);
    decoded.push_back(std::move(d));
  }
  auto decode_versions = [&] {
    platform::for_each_side_by_side(decoded.size(), 256, [&](std::size_t i) {
      Decoded& d = decoded[i];
      if (!d.version_wanted) return;
      try {
        if (auto version = version_from_row(*d.row, *d.mod, d.unreadable_meta)) {
          d.version = std::make_shared<const core_types::StoredVersion>(std::move(*version));
        }
      } catch (const std::exception&) {
        // Left to the reading one by one.
      }
    });
  };
  // The versions are decoded while the file rows are read: at 10,000 mods the two took 35-50 ms
  // each, one after the other, in the first load order after a start, and 36-46 ms together.
  std::exception_ptr versions_failure;
  std::optional<std::thread> decoding;
  struct JoinOnExit {
    std::optional<std::thread>& thread;
    ~JoinOnExit() {
      if (thread && thread->joinable()) thread->join();
    }
  } join_on_exit{decoding};
  if (with_files && !files_wanted.empty()) {
    try {
      decoding.emplace([&] {
        try {
          decode_versions();
        } catch (...) {
          versions_failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: decoded after the reading.
    }
  }
  StoreResult<VersionFileRuns> files{};
  std::unordered_map<std::string_view, std::size_t> run_of;  // version id to its run of file rows
  if (!files_wanted.empty()) {
    files = load_version_file_runs(conn, [&](std::string_view id) { return files_wanted.contains(id); });
    if (files) {
      for (std::size_t r = 0; r < files->version_ids.size(); ++r) run_of.emplace(files->version_ids[r], r);
    }
  }
  if (decoding) {
    decoding->join();
    if (versions_failure) std::rethrow_exception(versions_failure);
  } else {
    decode_versions();
  }
  if (!files) return;
  platform::for_each_side_by_side(decoded.size(), 256, [&](std::size_t i) {
    Decoded& d = decoded[i];
    if (!d.files_wanted) return;
    try {
      std::vector<core_types::StoredVersionFile> out;
      if (auto run = run_of.find(d.row->id); run != run_of.end()) {
        const std::size_t from = files->starts[run->second];
        const std::size_t to = run->second + 1 < files->starts.size() ? files->starts[run->second + 1] : files->rows.size();
        out.reserve(to - from);
        for (std::size_t f = from; f < to; ++f) {
          auto file = version_file_from_row(std::move(files->rows[f]));
          if (!file) return;
          out.push_back(std::move(*file));
        }
      }
      d.files = std::make_shared<const std::vector<core_types::StoredVersionFile>>(std::move(out));
    } catch (const std::exception&) {
      // Left to the reading one by one.
    }
  });
  // From the first one that did not convert on, the reading one by one takes over.
  std::vector<RecordCache::KeptRecords> kept;
  kept.reserve(decoded.size());
  for (auto& d : decoded) {
    RecordCache::KeptRecords record{d.row->id, nullptr, nullptr};
    bool stop = false;
    if (d.version_wanted) {
      if (!d.version) break;
      if (!d.unreadable_meta) record.version = std::move(d.version);
    }
    if (d.files_wanted) {
      stop = !d.files;
      record.files = std::move(d.files);
    }
    kept.push_back(std::move(record));
    if (stop) break;
  }
  cache.keep_records(install_id, std::move(kept));
}

// The versions of many ids, each with its files when asked for, in the order given. `fresh`: ids
// whose rows the caller's transaction wrote.
template <class Fresh>
CoreResult<std::vector<core_types::LibraryRepo::SharedVersionRecord>> kept_shared_versions(
    Connection& conn, RecordCache& cache, const Fresh& fresh, const std::string& install_id,
    const std::vector<std::string>& version_ids, bool with_files) {
  std::vector<core_types::LibraryRepo::SharedVersionRecord> out;
  out.reserve(version_ids.size());
  for (const auto& id : version_ids) {
    const bool written = fresh(id);
    auto version = kept_shared_version(conn, cache, written, install_id, id);
    if (!version) return std::unexpected(version.error());
    core_types::LibraryRepo::SharedVersionRecord record{std::move(*version), nullptr};
    if (record.version && with_files) {
      auto files = kept_shared_files(conn, cache, written, install_id, id);
      if (!files) return std::unexpected(files.error());
      record.files = std::move(*files);
    }
    out.push_back(std::move(record));
  }
  return out;
}

CoreResult<std::vector<core_types::StoredVersion>> kept_install_versions(Connection& conn, RecordCache& cache, bool fresh,
                                                                         const std::string& install_id) {
  if (!fresh) {
    if (auto kept = cache.install_versions(install_id)) {
      std::vector<core_types::StoredVersion> out;
      out.reserve(kept->size());
      for (const auto& version : *kept) out.push_back(*version);
      return out;
    }
  }
  bool unreadable = false;
  auto versions = query_install_versions(conn, install_id, std::nullopt, &unreadable);
  if (!versions) return std::unexpected(versions.error());
  std::vector<core_types::StoredVersion> out;
  out.reserve(versions->size());
  for (const auto& version : *versions) out.push_back(*version);
  if (!fresh && !unreadable) cache.keep_install_versions(install_id, std::move(*versions));
  return out;
}

// `mod_rows`: the install's mod rows when the caller has just read them.
CoreResult<core_types::LibraryRepo::SharedVersions> kept_shared_install_versions(
    Connection& conn, RecordCache& cache, bool fresh, const std::string& install_id,
    std::optional<std::vector<ModRow>> mod_rows = std::nullopt) {
  if (!fresh) {
    if (auto kept = cache.install_versions(install_id)) return kept;
  }
  bool unreadable = false;
  auto versions = query_install_versions(conn, install_id, std::move(mod_rows), &unreadable);
  if (!versions) return std::unexpected(versions.error());
  if (!fresh && !unreadable) {
    cache.keep_install_versions(install_id, std::move(*versions));
    return cache.install_versions(install_id);
  }
  return std::make_shared<const std::vector<std::shared_ptr<const core_types::StoredVersion>>>(std::move(*versions));
}

// `rows_read`, when given, receives the install's mod rows when they were read from the database.
CoreResult<std::vector<core_types::StoredMod>> kept_mods(Connection& conn, RecordCache& cache, bool fresh,
                                                         const std::string& install_id,
                                                         std::optional<std::vector<ModRow>>* rows_read = nullptr) {
  if (!fresh) {
    if (auto kept = cache.mods(install_id)) {
      std::vector<core_types::StoredMod> out;
      out.reserve(kept->size());
      for (const auto& mod : *kept) out.push_back(*mod);
      return out;
    }
  }
  auto mods = list_install_mods(conn, install_id, rows_read);
  if (!fresh && mods) cache.keep_mods(install_id, *mods);
  return mods;
}

// The mods and then the versions, the install's mod rows read at most once for the two: read
// again for the versions, they cost about 35 ms of the first mods list after a start at 10,000
// mods (perf, beside 47 ms for the mods' own read of them).
// `fresh_mods`, `fresh_versions`: the caller's transaction wrote them.
CoreResult<core_types::LibraryRepo::ModsWithVersions> kept_mods_with_versions(Connection& conn, RecordCache& cache,
                                                                             bool fresh_mods, bool fresh_versions,
                                                                             const std::string& install_id) {
  std::optional<std::vector<ModRow>> rows;
  auto mods = kept_mods(conn, cache, fresh_mods, install_id, &rows);
  if (!mods) return std::unexpected(mods.error());
  auto versions = kept_shared_install_versions(conn, cache, fresh_versions, install_id, std::move(rows));
  if (!versions) return std::unexpected(versions.error());
  return core_types::LibraryRepo::ModsWithVersions{std::move(*mods), std::move(*versions)};
}

CoreResult<std::vector<core_types::StoredProfile>> kept_profiles(Connection& conn, RecordCache& cache, bool fresh,
                                                                 const std::string& install_id) {
  if (!fresh) {
    if (auto kept = cache.profiles(install_id)) return *kept;
  }
  auto profiles = list_install_profiles(conn, install_id);
  if (!fresh && profiles) cache.keep_profiles(install_id, *profiles);
  return profiles;
}

CoreResult<std::optional<core_types::StoredProfile>> kept_profile(Connection& conn, RecordCache& cache, bool fresh,
                                                                  const std::string& profile_id) {
  if (!fresh) {
    if (auto install = cache.install_of_profile(profile_id)) {
      if (auto kept = cache.profiles(*install)) {
        for (const auto& profile : *kept) {
          if (profile.id == profile_id) return std::optional<core_types::StoredProfile>(profile);
        }
      }
    }
  }
  return load_profile(conn, profile_id);
}

CoreResult<std::optional<json::JsonValue>> kept_setting(Connection& conn, RecordCache& cache, bool fresh,
                                                    const std::string& key) {
  if (!fresh) {
    if (auto kept = cache.setting(key)) return *kept;
  }
  auto value = read_setting_row(conn, key);
  if (!fresh && value) cache.keep_setting(key, *value);
  return value;
}

// After a write has ended (committed or rolled back), on the connection it held: drops what it
// touched, and puts its versions back as the database now holds them.
void refresh_touched(Connection& conn, RecordCache& cache, const TouchedRecords& touched) {
  cache.drop(touched);
  // A deleted mod's versions are put back when the deletion did not last (a rollback).
  for (const auto& [install_id, ref] : touched.mods_deleted) {
    auto now = query_mod_versions(conn, install_id, ref);
    if (!now) return cache.clear();
    for (auto& version : *now) {
      const std::string id = version.id;
      cache.update_version(install_id, id, std::move(version));
    }
  }
  // A saved mod is read again and put in its place: the list of a large library is not read whole.
  for (const auto& [install_id, ref] : touched.mods_saved) {
    auto now = find_mod_work(conn, install_id, ref);
    if (!now) return cache.clear();
    cache.update_mod(install_id, ref, std::move(*now));
  }
  for (const auto& [install_id, version_id] : touched.versions) {
    std::optional<std::string> unreadable;
    auto now = get_version_work(conn, install_id, version_id, &unreadable);
    if (!now || unreadable) return cache.clear();
    cache.update_version(install_id, version_id, std::move(*now));
  }
}

TouchedRecords touched_version(const std::string& install_id, const std::string& version_id) {
  TouchedRecords touched;
  touched.versions.emplace_back(install_id, version_id);
  return touched;
}
TouchedRecords touched_saved_mod(const std::string& install_id, const manifest::RefParts& ref) {
  TouchedRecords touched;
  touched.mods_saved.emplace_back(install_id, ref);
  return touched;
}
TouchedRecords touched_deleted_mod(const std::string& install_id, const manifest::RefParts& ref) {
  TouchedRecords touched;
  touched.mod_installs.push_back(install_id);
  touched.mods_deleted.emplace_back(install_id, ref);
  // Its profile entries go with it.
  touched.profile_installs.push_back(install_id);
  return touched;
}
TouchedRecords touched_profiles(const std::string& install_id) {
  TouchedRecords touched;
  touched.profile_installs.push_back(install_id);
  return touched;
}
TouchedRecords touched_everything() {
  TouchedRecords touched;
  touched.everything = true;
  return touched;
}
TouchedRecords touched_setting(const std::string& key) {
  TouchedRecords touched;
  touched.settings.push_back(key);
  return touched;
}
// A profile deleted by id: its install's profiles, or every install's when none is known.
TouchedRecords touched_profile(RecordCache& cache, Connection& conn, const std::string& profile_id) {
  TouchedRecords touched;
  if (auto install = cache.install_of_profile(profile_id)) {
    touched.profile_installs.push_back(*install);
  } else if (auto row = load_profile_row(conn, profile_id); row && *row) {
    touched.profile_installs.push_back((*row)->install_id);
  }
  return touched;
}

// Brings the kept records up to date when a write ends, however it ends (after its COMMIT or
// ROLLBACK, the connection still held).
class RefreshOnExit {
 public:
  RefreshOnExit(Connection& conn, LibraryDb& db, RecordCache& cache, const TouchedRecords& touched)
      : conn_(conn), db_(db), cache_(cache), touched_(touched) {}
  ~RefreshOnExit() {
    if (!conn_.is_autocommit()) {
      // Still inside the transaction (an exception before its end): what it wrote is unknown.
      cache_.clear();
      return;
    }
    refresh_touched(conn_, cache_, touched_);
    if (auto marks = connection_marks(conn_, db_)) {
      cache_.settle(*marks);
    } else {
      cache_.clear();
    }
  }

 private:
  Connection& conn_;
  LibraryDb& db_;
  RecordCache& cache_;
  const TouchedRecords& touched_;
};

std::string native_backup_stamp(UtcTime t) {
  auto day = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{day};
  auto rest = t - day;
  auto secs = std::chrono::floor<std::chrono::seconds>(rest);
  long s = static_cast<long>(secs.count());
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:09}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), s / 3600, (s / 60) % 60,
                     s % 60, (rest - secs).count());
}

// ---- The repository bound to one transaction.

class StoreRepoTx final : public core_types::LibraryRepo {
 public:
  StoreRepoTx(Connection& conn, RecordCache& cache) : conn_(conn), cache_(cache) {}

  // What this transaction wrote, for the cache to drop when it ends.
  const TouchedRecords& touched() const { return touched_; }

  CoreResult<void> backup_native_storage() override { return {}; }
  CoreResult<std::vector<core_types::StoredInstall>> list_installs() override {
    return run([&](Connection& c) { return query_installs(c); });
  }
  CoreResult<std::optional<core_types::StoredInstall>> get_install(const std::string& id) override {
    return run([&](Connection& c) { return load_install(c, id); });
  }
  CoreResult<void> save_install(const core_types::StoredInstall& install) override {
    return run([&](Connection& c) { return store_install(c, install); });
  }
  CoreResult<void> delete_install(const std::string& id) override {
    touched_.add(touched_everything());
    written_profiles_.clear();
    return run([&](Connection& c) { return to_core(delete_install_row(c, id)); });
  }
  CoreResult<std::vector<core_types::StoredMod>> list_mods(const std::string& install_id) override {
    return run([&](Connection& c) { return kept_mods(c, cache_, touched_.touches_mods_of(install_id), install_id); });
  }
  CoreResult<std::optional<core_types::StoredMod>> find_mod(const std::string& install_id,
                                                      const manifest::RefParts& ref) override {
    return run([&](Connection& c) { return find_mod_work(c, install_id, ref); });
  }
  CoreResult<void> save_mod(const core_types::StoredMod& mod) override {
    touched_.add(touched_saved_mod(mod.install_id, mod.mod_ref));
    return run([&](Connection& c) { return store_mod(c, mod); });
  }
  CoreResult<void> delete_mod(const std::string& install_id, const manifest::RefParts& ref) override {
    touched_.add(touched_deleted_mod(install_id, ref));
    written_profiles_.erase(install_id);  // its entries went with it
    return run([&](Connection& c) { return delete_mod_work(c, install_id, ref); });
  }
  CoreResult<ModsWithVersions> mods_with_shared_versions(const std::string& install_id) override {
    return run([&](Connection& c) {
      return kept_mods_with_versions(c, cache_, touched_.touches_mods_of(install_id),
                                     touched_.touches_versions_of(install_id), install_id);
    });
  }
  CoreResult<std::vector<core_types::StoredVersion>> list_versions(const std::string& install_id,
                                                             const manifest::RefParts& ref) override {
    return run([&](Connection& c) { return query_mod_versions(c, install_id, ref); });
  }
  CoreResult<std::vector<core_types::StoredVersion>> list_install_versions(const std::string& install_id) override {
    return run([&](Connection& c) {
      return kept_install_versions(c, cache_, touched_.touches_versions_of(install_id), install_id);
    });
  }
  CoreResult<SharedVersions> shared_install_versions(const std::string& install_id) override {
    return run([&](Connection& c) {
      return kept_shared_install_versions(c, cache_, touched_.touches_versions_of(install_id), install_id);
    });
  }
  CoreResult<std::optional<core_types::StoredVersion>> get_version(const std::string& install_id,
                                                             const std::string& version_id) override {
    return run([&](Connection& c) {
      return kept_version(c, cache_, touched_.touches_version(install_id, version_id), install_id, version_id);
    });
  }
  CoreResult<void> save_version(const core_types::StoredVersion& version,
                                const std::vector<core_types::StoredVersionFile>& files) override {
    touched_.add(touched_version(version.install_id, version.id));
    return run([&](Connection& c) { return store_version(c, version, files); });
  }
  CoreResult<void> set_remote_meta(const std::string& install_id, const std::string& version_id,
                                   const std::optional<core_types::RemoteMeta>& meta) override {
    auto json = meta_json(meta);
    if (!json) return std::unexpected(json.error());
    touched_.add(touched_version(install_id, version_id));
    return run([&](Connection& c) { return set_remote_meta_work(c, install_id, version_id, *json); });
  }
  CoreResult<void> delete_version(const std::string& install_id, const std::string& version_id) override {
    // No check of the profile entries here: a version still named at the end of the transaction
    // makes its COMMIT fail.
    touched_.add(touched_version(install_id, version_id));
    return run([&](Connection& c) -> CoreResult<void> {
      auto found = find_install_version(c, install_id, version_id);
      if (!found) return std::unexpected(found.error());
      if (!*found) return {};
      if (auto r = c.execute("DELETE FROM mod_version WHERE id = ?1", {version_id}); !r) {
        return std::unexpected(core_error_from_sqlite(r.error()));
      }
      return {};
    });
  }
  CoreResult<std::vector<core_types::StoredVersionFile>> list_version_files(const std::string& install_id,
                                                                      const std::string& version_id) override {
    return run([&](Connection& c) {
      return kept_files(c, cache_, touched_.touches_version(install_id, version_id), install_id, version_id);
    });
  }
  CoreResult<std::vector<SharedVersionRecord>> shared_versions(const std::string& install_id,
                                                               const std::vector<std::string>& version_ids,
                                                               bool with_files) override {
    return run([&](Connection& c) {
      // While this transaction has written none of the install's mods and versions, its rows are
      // the library's, and what is read of them together may be kept (as a change of the load
      // order reads every version first).
      if (!touched_.touches_versions_of(install_id) && !touched_.touches_mods_of(install_id)) {
        keep_install_records(c, cache_, install_id, version_ids, with_files);
      }
      return kept_shared_versions(
          c, cache_, [&](const std::string& id) { return touched_.touches_version(install_id, id); }, install_id,
          version_ids, with_files);
    });
  }
  CoreResult<std::vector<core_types::StoredProfile>> list_profiles(const std::string& install_id) override {
    return run([&](Connection& c) -> CoreResult<std::vector<core_types::StoredProfile>> {
      if (auto it = written_profiles_.find(install_id); it != written_profiles_.end()) return it->second;
      return kept_profiles(c, cache_, touched_.touches_profiles_of(install_id), install_id);
    });
  }
  CoreResult<std::optional<core_types::StoredProfile>> get_profile(const std::string& id) override {
    return run([&](Connection& c) -> CoreResult<std::optional<core_types::StoredProfile>> {
      for (const auto& [install, profiles] : written_profiles_) {
        for (const auto& profile : profiles) {
          if (profile.id == id) return std::optional<core_types::StoredProfile>(profile);
        }
      }
      return kept_profile(c, cache_, touched_.touches_profiles(), id);
    });
  }
  CoreResult<SharedProfiles> shared_profiles(const std::string& install_id) override {
    auto shared = run([&](Connection& c) -> CoreResult<SharedProfiles> {
      if (written_profiles_.contains(install_id) || touched_.touches_profiles_of(install_id)) return SharedProfiles();
      if (auto kept = cache_.profiles(install_id)) return kept;
      auto profiles = list_install_profiles(c, install_id);
      if (!profiles) return std::unexpected(profiles.error());
      cache_.keep_profiles(install_id, std::move(*profiles));
      return cache_.profiles(install_id);
    });
    if (!shared || *shared) return shared;
    // What this transaction wrote is its own: copied out as list_profiles answers it.
    return LibraryRepo::shared_profiles(install_id);
  }
  CoreResult<void> save_profile(const core_types::StoredProfile& profile) override { return save(profile, nullptr); }
  CoreResult<void> save_given_profile(core_types::StoredProfile&& profile) override {
    return save(profile, &profile.entries);
  }
  // Entries only added to a profile this transaction holds as the library does (written before,
  // or handed over by the kept records) are written and put in place, rather than the profiles
  // copied, edited and compared whole: an install adds its entry at the end of what may be a long
  // profile. Other edits, or profiles known only by reading, take the whole way.
  CoreResult<void> save_profile_edits(const std::string& install_id, const std::string& profile_id,
                                      const ProfileEntryEdits& edits, platform::TimePoint updated_at) override {
    auto in_place = run([&](Connection& c) -> CoreResult<bool> {
      auto held = written_profiles_.find(install_id);
      if (held == written_profiles_.end() && !touched_.touches_profiles_of(install_id)) {
        if (auto taken = cache_.take_profiles(install_id)) held = written_profiles_.emplace(install_id, std::move(*taken)).first;
      }
      if (held == written_profiles_.end()) return false;
      auto& profiles = held->second;
      auto profile = std::find_if(profiles.begin(), profiles.end(),
                                  [&](const core_types::StoredProfile& p) { return p.id == profile_id; });
      if (profile == profiles.end()) return std::unexpected(CoreError::not_found("profile", profile_id));
      for (const auto& edit : edits.replaced) {
        if (edit.first >= profile->entries.size()) {
          return std::unexpected(CoreError::internal("an edit names no entry of the profile"));
        }
      }
      if (!edits_only_add(*profile, edits)) return false;
      touched_.add(touched_profiles(install_id));
      // From here on the profiles are the library's as written, or unknown (a failure).
      auto node = written_profiles_.extract(held);
      if (auto r = store_profile_edits(c, *profile, edits, updated_at); !r) return std::unexpected(r.error());
      profile->entries.insert(profile->entries.end(), edits.appended.begin(), edits.appended.end());
      auto now = compose_install_profiles(c, install_id, [&](const std::string& id) -> KnownProfileEntries {
        return KnownProfileEntries{nullptr, entries_of(node.mapped(), id)};
      });
      if (now) written_profiles_.insert_or_assign(install_id, std::move(*now));
      return true;
    });
    if (!in_place) return std::unexpected(in_place.error());
    if (*in_place) return {};
    return LibraryRepo::save_profile_edits(install_id, profile_id, edits, updated_at);
  }
  CoreResult<void> delete_profile(const std::string& id) override {
    return run([&](Connection& c) {
      auto touched = touched_profile(cache_, c, id);
      for (const auto& install : touched.profile_installs) written_profiles_.erase(install);
      touched_.add(touched);
      return to_core(delete_profile_row(c, id));
    });
  }

  // Writes a profile; `given`: its entries, which the caller gives up, taken over rather than copied.
  CoreResult<void> save(const core_types::StoredProfile& profile, std::vector<core_types::ProfileEntry>* given) {
    return run([&](Connection& c) -> CoreResult<void> {
      // The install's profiles as this transaction sees them, when known without reading: taken
      // over or shared, not copied (a long profile weighs as much as the library's mods).
      std::optional<std::vector<core_types::StoredProfile>> written;
      RecordCache::Profiles kept;
      if (auto node = written_profiles_.extract(profile.install_id)) {
        written = std::move(node.mapped());
      } else if (!touched_.touches_profiles_of(profile.install_id)) {
        kept = cache_.profiles(profile.install_id);
      }
      const std::vector<core_types::StoredProfile>* known = written ? &*written : kept.get();
      touched_.add(touched_profiles(profile.install_id));
      const std::vector<core_types::ProfileEntry>* stored = known ? entries_of(*known, profile.id) : nullptr;
      if (auto r = store_profile(c, profile, stored); !r) return r;
      if (!known) return {};
      // The entries of the profiles this transaction wrote before are its own: taken over too.
      auto now = compose_install_profiles(c, profile.install_id, [&](const std::string& id) -> KnownProfileEntries {
        if (id == profile.id) return given ? KnownProfileEntries{nullptr, given} : KnownProfileEntries{&profile.entries, nullptr};
        if (written) return KnownProfileEntries{nullptr, entries_of(*written, id)};
        return KnownProfileEntries{entries_of(*known, id), nullptr};
      });
      if (now) written_profiles_.insert_or_assign(profile.install_id, std::move(*now));
      return {};
    });
  }

  // The profiles this transaction wrote, by install, as the library holds them now; taken once
  // the transaction is over.
  std::map<std::string, std::vector<core_types::StoredProfile>> take_written_profiles() { return std::move(written_profiles_); }
  CoreResult<std::optional<json::JsonValue>> get_setting(const std::string& key) override {
    return run([&](Connection& c) { return kept_setting(c, cache_, touched_.touches_setting(key), key); });
  }
  CoreResult<std::optional<std::string>> get_setting_text(const std::string& key) override {
    return run([&](Connection& c) { return read_setting_text_row(c, key); });
  }
  CoreResult<void> put_setting(const std::string& key, const json::JsonValue& value) override {
    touched_.add(touched_setting(key));
    return run([&](Connection& c) { return write_setting_row(c, key, value); });
  }
  CoreResult<std::optional<std::uint64_t>> data_version() override { return std::optional<std::uint64_t>{}; }

  CoreResult<void> transaction(const TransactionBody& body) override {
    auto opened = run([&](Connection& c) -> CoreResult<void> {
      if (auto r = c.execute_batch("SAVEPOINT qv_core_nested"); !r) return std::unexpected(core_error_from_sqlite(r.error()));
      return {};
    });
    if (!opened) return opened;
    auto written_before = written_profiles_;
    CoreResult<void> result = body(*this);
    // What the savepoint undoes is no longer what the library holds.
    if (!result) written_profiles_ = std::move(written_before);
    return run([&](Connection& c) -> CoreResult<void> {
      auto ended = c.execute_batch(result ? "RELEASE qv_core_nested"
                                          : "ROLLBACK TO qv_core_nested; RELEASE qv_core_nested");
      if (!ended) return std::unexpected(core_error_from_sqlite(ended.error()));
      return result;
    });
  }

 private:
  template <class F>
  auto run(F&& work) -> decltype(work(std::declval<Connection&>())) {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(CoreError::internal("library transaction lock poisoned"));
    struct PoisonOnUnwind {
      bool& flag;
      int uncaught = std::uncaught_exceptions();
      ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > uncaught) flag = true;
      }
    } poison{poisoned_};
    return work(conn_);
  }

  Connection& conn_;
  RecordCache& cache_;
  TouchedRecords touched_;
  std::map<std::string, std::vector<core_types::StoredProfile>> written_profiles_;
  std::mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace

// ---- StoreRepo

template <class F>
auto StoreRepo::read(F&& work) -> decltype(work(std::declval<Connection&>())) {
  auto guard = db_->lock();
  if (!guard) return std::unexpected(core_error_from_store(guard.error()));
  return work(guard->conn());
}

template <class F>
auto StoreRepo::read_kept(F&& work) -> decltype(work(std::declval<Connection&>())) {
  auto guard = db_->lock();
  if (!guard) return std::unexpected(core_error_from_store(guard.error()));
  watch_other_writers(guard->conn(), *db_, *cache_);
  return work(guard->conn());
}

template <class F>
CoreResult<void> StoreRepo::write(F&& work, const TouchedRecords& touched, const std::function<void(Connection&)>& committed) {
  auto guard = db_->lock();
  if (!guard) return std::unexpected(core_error_from_store(guard.error()));
  Connection& conn = guard->conn();
  watch_other_writers(conn, *db_, *cache_);
  if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(core_error_from_sqlite(r.error()));
  CoreResult<void> result;
  {
    RollbackOnUnwind rollback(conn);
    RefreshOnExit refresh(conn, *db_, *cache_, touched);
    result = finish_transaction(conn, work(conn));
  }
  if (result && committed) committed(conn);
  return result;
}

CoreResult<std::vector<core_types::StoredInstall>> StoreRepo::list_installs() {
  return read([&](Connection& c) { return query_installs(c); });
}
CoreResult<std::optional<core_types::StoredInstall>> StoreRepo::get_install(const std::string& id) {
  return read([&](Connection& c) { return load_install(c, id); });
}
CoreResult<void> StoreRepo::save_install(const core_types::StoredInstall& install) {
  return write([&](Connection& c) { return store_install(c, install); }, {});
}
CoreResult<void> StoreRepo::delete_install(const std::string& id) {
  return write([&](Connection& c) { return to_core(delete_install_row(c, id)); }, touched_everything());
}
CoreResult<std::vector<core_types::StoredMod>> StoreRepo::list_mods(const std::string& install_id) {
  return read_kept([&](Connection& c) { return kept_mods(c, *cache_, false, install_id); });
}
CoreResult<std::optional<core_types::StoredMod>> StoreRepo::find_mod(const std::string& install_id,
                                                               const manifest::RefParts& ref) {
  return read([&](Connection& c) { return find_mod_work(c, install_id, ref); });
}
CoreResult<void> StoreRepo::save_mod(const core_types::StoredMod& mod) {
  return write([&](Connection& c) { return store_mod(c, mod); }, touched_saved_mod(mod.install_id, mod.mod_ref));
}
CoreResult<void> StoreRepo::delete_mod(const std::string& install_id, const manifest::RefParts& ref) {
  return write([&](Connection& c) { return delete_mod_work(c, install_id, ref); }, touched_deleted_mod(install_id, ref));
}
CoreResult<core_types::LibraryRepo::ModsWithVersions> StoreRepo::mods_with_shared_versions(const std::string& install_id) {
  return read_kept([&](Connection& c) { return kept_mods_with_versions(c, *cache_, false, false, install_id); });
}
CoreResult<std::vector<core_types::StoredVersion>> StoreRepo::list_versions(const std::string& install_id,
                                                                      const manifest::RefParts& ref) {
  return read([&](Connection& c) { return query_mod_versions(c, install_id, ref); });
}
CoreResult<std::vector<core_types::StoredVersion>> StoreRepo::list_install_versions(const std::string& install_id) {
  return read_kept([&](Connection& c) { return kept_install_versions(c, *cache_, false, install_id); });
}
CoreResult<core_types::LibraryRepo::SharedVersions> StoreRepo::shared_install_versions(const std::string& install_id) {
  return read_kept([&](Connection& c) { return kept_shared_install_versions(c, *cache_, false, install_id); });
}
CoreResult<std::optional<core_types::StoredVersion>> StoreRepo::get_version(const std::string& install_id,
                                                                      const std::string& version_id) {
  return read_kept([&](Connection& c) { return kept_version(c, *cache_, false, install_id, version_id); });
}
CoreResult<void> StoreRepo::save_version(const core_types::StoredVersion& version,
                                         const std::vector<core_types::StoredVersionFile>& files) {
  return write([&](Connection& c) { return store_version(c, version, files); },
               touched_version(version.install_id, version.id));
}
CoreResult<void> StoreRepo::set_remote_meta(const std::string& install_id, const std::string& version_id,
                                            const std::optional<core_types::RemoteMeta>& meta) {
  auto json = meta_json(meta);
  if (!json) return std::unexpected(json.error());
  return write([&](Connection& c) { return set_remote_meta_work(c, install_id, version_id, *json); },
               touched_version(install_id, version_id));
}
CoreResult<void> StoreRepo::delete_version(const std::string& install_id, const std::string& version_id) {
  return write(
      [&](Connection& c) -> CoreResult<void> {
        auto found = find_install_version(c, install_id, version_id);
        if (!found) return std::unexpected(found.error());
        if (!*found) return {};
        auto deleted = delete_version_row(c, version_id);
        if (!deleted) {
          if (deleted.error().is<StoreError::Constraint>()) {
            return std::unexpected(CoreError::conflict(fmt::format("version {} is still used by a profile", version_id)));
          }
          return std::unexpected(core_error_from_store(std::move(deleted).error()));
        }
        return {};
      },
      touched_version(install_id, version_id));
}
CoreResult<std::vector<core_types::StoredVersionFile>> StoreRepo::list_version_files(const std::string& install_id,
                                                                               const std::string& version_id) {
  return read_kept([&](Connection& c) { return kept_files(c, *cache_, false, install_id, version_id); });
}
CoreResult<std::vector<core_types::LibraryRepo::SharedVersionRecord>> StoreRepo::shared_versions(
    const std::string& install_id, const std::vector<std::string>& version_ids, bool with_files) {
  return read_kept([&](Connection& c) {
    // The rows of every version not kept yet are read under one read transaction: on its own,
    // each of the three statements per version takes and lets go of the file's shared lock, which
    // at 10,000 versions cost a quarter of the first load order after a start.
    const bool together = c.is_autocommit() && c.execute_batch("BEGIN").has_value();
    keep_install_records(c, *cache_, install_id, version_ids, with_files);
    auto out = kept_shared_versions(
        c, *cache_, [](const std::string&) { return false; }, install_id, version_ids, with_files);
    if (together && !c.execute_batch("COMMIT")) (void)c.execute_batch("ROLLBACK");
    return out;
  });
}
void StoreRepo::read_versions_ahead(const std::string& install_id, const std::vector<std::string>& version_ids,
                                    bool with_files) {
  (void)read_kept([&](Connection& c) -> CoreResult<void> {
    // Under one read transaction, as shared_versions reads them; it ends on every way out.
    struct EndOnExit {
      Connection& conn;
      bool begun;
      ~EndOnExit() {
        if (begun && !conn.execute_batch("COMMIT")) (void)conn.execute_batch("ROLLBACK");
      }
    } end{c, c.is_autocommit() && c.execute_batch("BEGIN").has_value()};
    try {
      keep_install_records(c, *cache_, install_id, version_ids, with_files);
    } catch (const std::exception&) {
      // What was not kept is read by the later call.
    }
    return {};
  });
}
CoreResult<std::vector<core_types::StoredProfile>> StoreRepo::list_profiles(const std::string& install_id) {
  return read_kept([&](Connection& c) { return kept_profiles(c, *cache_, false, install_id); });
}
CoreResult<std::optional<core_types::StoredProfile>> StoreRepo::get_profile(const std::string& id) {
  return read_kept([&](Connection& c) { return kept_profile(c, *cache_, false, id); });
}
CoreResult<void> StoreRepo::save_profile(const core_types::StoredProfile& profile) {
  // The install's kept profiles, taken with the connection held: they are what the library holds.
  RecordCache::Profiles known;
  auto result = write(
      [&](Connection& c) {
        known = cache_->profiles(profile.install_id);
        return store_profile(c, profile, known ? entries_of(*known, profile.id) : nullptr);
      },
      touched_profiles(profile.install_id),
      [&](Connection& c) {
        // Kept again without reading every entry: the written ones are the profile's now.
        if (!known) return;
        auto now = compose_install_profiles(c, profile.install_id, [&](const std::string& id) {
          return KnownProfileEntries{id == profile.id ? &profile.entries : entries_of(*known, id), nullptr};
        });
        if (now) cache_->keep_profiles(profile.install_id, std::move(*now));
      });
  return result;
}
CoreResult<void> StoreRepo::delete_profile(const std::string& id) {
  // The install whose kept profiles this changes is looked up in the same transaction, before the
  // row goes; the records are refreshed from it when the transaction ends.
  TouchedRecords touched;
  return write(
      [&](Connection& c) {
        touched = touched_profile(*cache_, c, id);
        return to_core(delete_profile_row(c, id));
      },
      touched);
}
CoreResult<std::optional<json::JsonValue>> StoreRepo::get_setting(const std::string& key) {
  return read_kept([&](Connection& c) { return kept_setting(c, *cache_, false, key); });
}
CoreResult<std::optional<std::string>> StoreRepo::get_setting_text(const std::string& key) {
  return read([&](Connection& c) { return read_setting_text_row(c, key); });
}
CoreResult<void> StoreRepo::put_setting(const std::string& key, const json::JsonValue& value) {
  return write([&](Connection& c) { return write_setting_row(c, key, value); }, touched_setting(key));
}

CoreResult<std::optional<std::uint64_t>> StoreRepo::data_version() {
  auto token = db_->data_version();
  if (!token) return std::unexpected(core_error_from_store(std::move(token).error()));
  return std::optional<std::uint64_t>(*token);
}

CoreResult<void> StoreRepo::backup_native_storage() {
  auto existing = get_setting(std::string(kNativeBackupKey));
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return {};
  const auto& path = db_->path();
  std::string name = fmt::format("{}.bak-native-v1-{}", path_text_lossy(path.filename()),
                                 native_backup_stamp(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now())));
  std::filesystem::path copy = path.parent_path() / name;
  if (auto r = db_->vacuum_into(copy); !r) return std::unexpected(core_error_from_store(std::move(r).error()));
  json::Object record;
  record.insert_or_assign("path", json::JsonValue(path_text_lossy(copy)));
  record.insert_or_assign("schema", json::JsonValue(1));
  return put_setting(std::string(kNativeBackupKey), json::JsonValue(std::move(record)));
}

CoreResult<void> StoreRepo::transaction(const TransactionBody& body) {
  auto guard = db_->lock();
  if (!guard) return std::unexpected(core_error_from_store(guard.error()));
  Connection& conn = guard->conn();
  if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(core_error_from_sqlite(r.error()));
  RollbackOnUnwind rollback(conn);
  if (auto r = conn.execute_batch("PRAGMA defer_foreign_keys = ON"); !r) {
    return finish_transaction(conn, std::unexpected(core_error_from_sqlite(r.error())));
  }
  watch_other_writers(conn, *db_, *cache_);
  StoreRepoTx handle(conn, *cache_);
  CoreResult<void> result;
  {
    RefreshOnExit refresh(conn, *db_, *cache_, handle.touched());
    result = finish_transaction(conn, body(handle));
  }
  // Committed: the profiles the transaction wrote are the library's now.
  if (result) {
    for (auto& [install, profiles] : handle.take_written_profiles()) cache_->keep_profiles(install, std::move(profiles));
  }
  return result;
}

}  // namespace qv::store
