// The conversions between the store's rows and the core's library records, and the record-level
// operations the repository runs on the locked connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/platform/time.hpp"
#include "qv/store/core_errors.hpp"
#include "qv/store/mod_rows.hpp"
#include "qv/store/version_rows.hpp"

namespace qv::store {

template <class T>
using CoreResult = core_types::CoreResult<T>;

// Runs a store operation and hands its failure to the core.
template <class T>
CoreResult<T> to_core(StoreResult<T> r) {
  if (!r) return std::unexpected(core_error_from_store(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// Installs.
CoreResult<std::vector<core_types::StoredInstall>> query_installs(Connection& conn);
CoreResult<std::optional<core_types::StoredInstall>> load_install(Connection& conn, const std::string& id);
CoreResult<void> store_install(Connection& conn, const core_types::StoredInstall& install);

// Mods.
CoreResult<core_types::StoredMod> mod_from_row(const ModRow& row);
// The install's mods from its rows (in any order), ordered by "owner/slug"; the first row that does
// not convert answers.
CoreResult<std::vector<core_types::StoredMod>> mods_from_rows(const std::vector<ModRow>& rows);
// The install's mods, read from its rows and ordered by "owner/slug". `rows_read`, when given,
// receives the rows read.
CoreResult<std::vector<core_types::StoredMod>> list_install_mods(Connection& conn, const std::string& install_id,
                                                                 std::optional<std::vector<ModRow>>* rows_read = nullptr);
CoreResult<ModRow> require_install_mod(Connection& conn, const std::string& install_id, const manifest::RefParts& ref);
CoreResult<void> store_mod(Connection& conn, const core_types::StoredMod& mod);

// Versions.
CoreResult<std::optional<std::pair<VersionRow, ModRow>>> find_install_version(Connection& conn,
                                                                              const std::string& install_id,
                                                                              const std::string& version_id);
CoreResult<core_types::StoredVersion> version_from_row(const VersionRow& row, const ModRow& mod);
// The same, logging nothing: the error of remote metadata that cannot be read (which counts as
// none) is put in `unreadable_meta` for the caller to log.
CoreResult<core_types::StoredVersion> version_from_row(const VersionRow& row, const ModRow& mod,
                                                       std::optional<std::string>& unreadable_meta);
// The warning for remote metadata that cannot be read.
void log_unreadable_remote_meta(const std::string& version_id, const std::string& error);
CoreResult<std::vector<core_types::StoredVersion>> query_mod_versions(Connection& conn, const std::string& install_id,
                                                                const manifest::RefParts& ref);
// Every version of the install, mods by "owner/slug", then in version order, each shared as it
// was decoded. `mod_rows`: the install's mod rows when the caller has just read them (else they
// are read here).
CoreResult<std::vector<std::shared_ptr<const core_types::StoredVersion>>> query_install_versions(
    Connection& conn, const std::string& install_id, std::optional<std::vector<ModRow>> mod_rows = std::nullopt,
    bool* any_unreadable_meta = nullptr);
CoreResult<void> store_version(Connection& conn, const core_types::StoredVersion& version,
                               const std::vector<core_types::StoredVersionFile>& files);
// One file row as the core's record: the path must pass the package path rules, the hash be hex.
// The row's path is taken over.
CoreResult<core_types::StoredVersionFile> version_file_from_row(VersionFileRow&& row);
CoreResult<std::vector<core_types::StoredVersionFile>> query_version_files(Connection& conn, const std::string& install_id,
                                                                     const std::string& version_id);
// The generic JSON value of the metadata; a text in it that is not UTF-8 is the internal error
// holding the JSON error's text.
CoreResult<json::JsonValue> remote_meta_to_json(const core_types::RemoteMeta& meta);

// Profiles.
CoreResult<std::vector<core_types::StoredProfile>> list_install_profiles(Connection& conn, const std::string& install_id);
// The entries of a profile as the library holds them, when the caller knows them: copied from
// `held`, or taken over from `given`, which the caller gives up (neither: read from its rows).
struct KnownProfileEntries {
  const std::vector<core_types::ProfileEntry>* held = nullptr;
  std::vector<core_types::ProfileEntry>* given = nullptr;
};
using KnownEntries = std::function<KnownProfileEntries(const std::string& profile_id)>;
// The install's profiles read from their rows, the entries from `known` where it knows them.
CoreResult<std::vector<core_types::StoredProfile>> compose_install_profiles(Connection& conn, const std::string& install_id,
                                                                            const KnownEntries& known);
CoreResult<std::optional<core_types::StoredProfile>> load_profile(Connection& conn, const std::string& id);
// Only the entries that differ from the stored ones are written: `stored_entries` are those the
// library holds now, when the caller knows them; else they are read.
CoreResult<void> store_profile(Connection& conn, const core_types::StoredProfile& profile,
                               const std::vector<core_types::ProfileEntry>* stored_entries = nullptr);
// Whether `edits` only add entries to `stored` (as the library holds it): each entry it puts in
// place of another is the same entry (every place is one of the profile's: the caller checked).
bool edits_only_add(const core_types::StoredProfile& stored, const core_types::LibraryRepo::ProfileEntryEdits& edits);
// store_profile of `stored` with `edits` applied and the new time, the rows worked out from the
// entries added alone: the same rows are written and the same failures met as there, without a
// walk of the whole list. Only for edits that only add (edits_only_add).
CoreResult<void> store_profile_edits(Connection& conn, const core_types::StoredProfile& stored,
                                     const core_types::LibraryRepo::ProfileEntryEdits& edits,
                                     platform::TimePoint updated_at);

}  // namespace qv::store
