#pragma once
// The library repository: the one way in which the core reads and writes the library. Declared by
// the core, implemented by the library database.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

class LibraryRepo {
 public:
  using TransactionBody = std::function<CoreResult<void>(LibraryRepo&)>;

  virtual ~LibraryRepo() = default;

  // A one-time copy of the library database, recorded in the setting "native.storage-v1-backup".
  virtual CoreResult<void> backup_native_storage() = 0;

  // Oldest first (by the time added, then id).
  virtual CoreResult<std::vector<StoredInstall>> list_installs() = 0;
  virtual CoreResult<std::optional<StoredInstall>> get_install(const std::string& install_id) = 0;
  // Inserts or updates; saving an active install clears the others' active flag.
  virtual CoreResult<void> save_install(const StoredInstall& install) = 0;
  // Deletes the install with its mods, versions and profiles.
  virtual CoreResult<void> delete_install(const std::string& install_id) = 0;

  // Ordered by "owner/slug" (bytes).
  virtual CoreResult<std::vector<StoredMod>> list_mods(const std::string& install_id) = 0;
  virtual CoreResult<std::optional<StoredMod>> find_mod(const std::string& install_id,
                                                        const manifest::RefParts& mod_ref) = 0;
  virtual CoreResult<void> save_mod(const StoredMod& mod) = 0;
  virtual CoreResult<void> delete_mod(const std::string& install_id, const manifest::RefParts& mod_ref) = 0;

  // In version order (semantic-version precedence).
  virtual CoreResult<std::vector<StoredVersion>> list_versions(const std::string& install_id,
                                                               const manifest::RefParts& mod_ref) = 0;
  // Mods in "owner/slug" order, each mod's versions together in version order.
  virtual CoreResult<std::vector<StoredVersion>> list_install_versions(const std::string& install_id) = 0;
  virtual CoreResult<std::optional<StoredVersion>> get_version(const std::string& install_id,
                                                               const std::string& version_id) = 0;
  // Inserts or updates the version and replaces its file list.
  virtual CoreResult<void> save_version(const StoredVersion& version, const std::vector<StoredVersionFile>& files) = 0;
  virtual CoreResult<void> set_remote_meta(const std::string& install_id, const std::string& version_id,
                                           const std::optional<RemoteMeta>& meta) = 0;
  // Refused with "version {} is still used by a profile" while a profile entry names it.
  virtual CoreResult<void> delete_version(const std::string& install_id, const std::string& version_id) = 0;
  // Ordered by path.
  virtual CoreResult<std::vector<StoredVersionFile>> list_version_files(const std::string& install_id,
                                                                        const std::string& version_id) = 0;

  // One version as the library shares it (null: no version has the id), with its file list when
  // that was asked for (else null). The records are never changed; a later write of the version
  // makes new ones.
  struct SharedVersionRecord {
    std::shared_ptr<const StoredVersion> version;
    std::shared_ptr<const std::vector<StoredVersionFile>> files;
  };
  // What get_version (and, with `with_files`, list_version_files) answer for each id, in the order
  // given, shared rather than copied. Kept beside the single reads for the profile-wide work (the
  // deploy planning, the load order, the install checks) on a library of thousands of mods: one
  // call looks once at what other connections committed and then hands out the records the
  // repository keeps, where as many single reads would each make that look and copy each record.
  // At 10,000 mods (bench/library/library_scale_bench.cpp, the first answer after a toggle, a
  // reorder or an install, medians of 7, machine load 8-15 on 15 cores): load_order_get 35-52 ms
  // against 242-302 ms through single reads, conflicts_get 29-44 ms against 239-341 ms.
  virtual CoreResult<std::vector<SharedVersionRecord>> shared_versions(const std::string& install_id,
                                                                       const std::vector<std::string>& version_ids,
                                                                       bool with_files);
  // For a caller that will soon ask shared_versions with these arguments and has other work to do
  // first: a repository that keeps what it reads may read those records now, on the calling
  // thread, so that the later call finds them kept. Nothing is answered and no failure is told (the
  // later call reads again whatever this could not), and no warning about a row is logged here: it
  // is logged by the read that takes the record, as if that read had met the row itself. A
  // repository that keeps nothing does nothing.
  virtual void read_versions_ahead(const std::string& install_id, const std::vector<std::string>& version_ids,
                                   bool with_files);
  // The answer of list_install_versions, shared likewise: a version that no write touched since an
  // earlier call is the very record that call handed out. Kept for the mods list, which reads every
  // version of the install at each call and would otherwise copy them all each time; it keeps the
  // items it built from records that are still the same, which copies never are. Measured as
  // above: mods_list 116-165 ms against 170-252 ms (past the 250 ms goal after an install in one
  // of two runs).
  using SharedVersions = std::shared_ptr<const std::vector<std::shared_ptr<const StoredVersion>>>;
  virtual CoreResult<SharedVersions> shared_install_versions(const std::string& install_id);
  // The answers of list_mods and shared_install_versions together, taken in that order (an error
  // of the mods is answered before the versions are read). For the mods list, which needs both: a
  // repository that reads the install's mod rows for either can read them once for the two.
  struct ModsWithVersions {
    std::vector<StoredMod> mods;
    SharedVersions versions;
  };
  virtual CoreResult<ModsWithVersions> mods_with_shared_versions(const std::string& install_id);

  // Oldest first (by creation time, then id).
  virtual CoreResult<std::vector<StoredProfile>> list_profiles(const std::string& install_id) = 0;
  virtual CoreResult<std::optional<StoredProfile>> get_profile(const std::string& profile_id) = 0;
  virtual CoreResult<void> save_profile(const StoredProfile& profile) = 0;
  // save_profile of a profile the caller gives up: a repository that keeps what it wrote takes its
  // entries over rather than copying them (a long profile weighs as much as the library's mods).
  virtual CoreResult<void> save_given_profile(StoredProfile&& profile);
  // The answer of list_profiles, shared and only read: an install reads a long profile to find
  // what it changes without copying it.
  using SharedProfiles = std::shared_ptr<const std::vector<StoredProfile>>;
  virtual CoreResult<SharedProfiles> shared_profiles(const std::string& install_id);
  // A few entries of one profile changed, the others as the library holds them: entries put in
  // place of the one at their index, then entries added at its end.
  struct ProfileEntryEdits {
    std::vector<std::pair<std::size_t, ProfileEntry>> replaced;
    std::vector<ProfileEntry> appended;
    void apply_to(StoredProfile& profile) const;
  };
  // save_given_profile of the profile as list_profiles gives it, so changed, with its new time. A
  // repository that keeps the profiles may write the edits without copying the list.
  virtual CoreResult<void> save_profile_edits(const std::string& install_id, const std::string& profile_id,
                                      const ProfileEntryEdits& edits, platform::TimePoint updated_at);
  virtual CoreResult<void> delete_profile(const std::string& profile_id) = 0;

  virtual CoreResult<std::optional<json::JsonValue>> get_setting(const std::string& key) = 0;
  // The setting as the library stores it, as JSON text: where the form of a number matters beyond
  // what a JsonValue keeps (an integer of more than 64 bits is held as a double). A repository
  // that keeps values, not texts, writes the value.
  virtual CoreResult<std::optional<std::string>> get_setting_text(const std::string& key);
  virtual CoreResult<void> put_setting(const std::string& key, const json::JsonValue& value) = 0;

  // Equal tokens mean the library did not change in between; none means no token is known.
  virtual CoreResult<std::optional<std::uint64_t>> data_version() = 0;

  // Runs `body` with a repository bound to one transaction (nested calls use savepoints); commits
  // when it succeeds and rolls everything back when it fails.
  virtual CoreResult<void> transaction(const TransactionBody& body) = 0;
};

}  // namespace qv::core_types
