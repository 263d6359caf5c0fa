// The library repository over the open library database: every operation holds the connection
// lock for its whole run, and every write runs in an immediate transaction of its own. What it
// reads of the versions, their files, the profiles, the mods and the settings is kept decoded
// (see RecordCache) and read again only where a write changed it.
#pragma once

#include <functional>
#include <memory>

#include "qv/core_types/library/library_repo.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/record_cache.hpp"

namespace qv::store {

class StoreRepo final : public core_types::LibraryRepo {
 public:
  explicit StoreRepo(std::shared_ptr<LibraryDb> db) : db_(std::move(db)), cache_(std::make_shared<RecordCache>()) {}

  core_types::CoreResult<void> backup_native_storage() override;
  core_types::CoreResult<std::vector<core_types::StoredInstall>> list_installs() override;
  core_types::CoreResult<std::optional<core_types::StoredInstall>> get_install(const std::string& install_id) override;
  core_types::CoreResult<void> save_install(const core_types::StoredInstall& install) override;
  core_types::CoreResult<void> delete_install(const std::string& install_id) override;
  core_types::CoreResult<std::vector<core_types::StoredMod>> list_mods(const std::string& install_id) override;
  core_types::CoreResult<std::optional<core_types::StoredMod>> find_mod(const std::string& install_id,
                                                            const manifest::RefParts& mod_ref) override;
  core_types::CoreResult<void> save_mod(const core_types::StoredMod& mod) override;
  core_types::CoreResult<void> delete_mod(const std::string& install_id, const manifest::RefParts& mod_ref) override;
  core_types::CoreResult<std::vector<core_types::StoredVersion>> list_versions(const std::string& install_id,
                                                                   const manifest::RefParts& mod_ref) override;
  core_types::CoreResult<std::vector<core_types::StoredVersion>> list_install_versions(const std::string& install_id) override;
  core_types::CoreResult<SharedVersions> shared_install_versions(const std::string& install_id) override;
  core_types::CoreResult<ModsWithVersions> mods_with_shared_versions(const std::string& install_id) override;
  core_types::CoreResult<std::optional<core_types::StoredVersion>> get_version(const std::string& install_id,
                                                                   const std::string& version_id) override;
  core_types::CoreResult<void> save_version(const core_types::StoredVersion& version,
                                      const std::vector<core_types::StoredVersionFile>& files) override;
  core_types::CoreResult<void> set_remote_meta(const std::string& install_id, const std::string& version_id,
                                         const std::optional<core_types::RemoteMeta>& meta) override;
  core_types::CoreResult<void> delete_version(const std::string& install_id, const std::string& version_id) override;
  core_types::CoreResult<std::vector<core_types::StoredVersionFile>> list_version_files(const std::string& install_id,
                                                                            const std::string& version_id) override;
  core_types::CoreResult<std::vector<SharedVersionRecord>> shared_versions(const std::string& install_id,
                                                                           const std::vector<std::string>& version_ids,
                                                                           bool with_files) override;
  void read_versions_ahead(const std::string& install_id, const std::vector<std::string>& version_ids,
                           bool with_files) override;
  core_types::CoreResult<std::vector<core_types::StoredProfile>> list_profiles(const std::string& install_id) override;
  core_types::CoreResult<std::optional<core_types::StoredProfile>> get_profile(const std::string& profile_id) override;
  core_types::CoreResult<void> save_profile(const core_types::StoredProfile& profile) override;
  core_types::CoreResult<void> delete_profile(const std::string& profile_id) override;
  core_types::CoreResult<std::optional<json::JsonValue>> get_setting(const std::string& key) override;
  core_types::CoreResult<std::optional<std::string>> get_setting_text(const std::string& key) override;
  core_types::CoreResult<void> put_setting(const std::string& key, const json::JsonValue& value) override;
  core_types::CoreResult<std::optional<std::uint64_t>> data_version() override;
  core_types::CoreResult<void> transaction(const TransactionBody& body) override;

 private:
  template <class F>
  auto read(F&& work) -> decltype(work(std::declval<Connection&>()));
  // A read that may answer from the kept records, after a look at the other connections' changes.
  template <class F>
  auto read_kept(F&& work) -> decltype(work(std::declval<Connection&>()));
  // `committed` runs after a successful commit, the connection still held.
  template <class F>
  core_types::CoreResult<void> write(F&& work, const TouchedRecords& touched,
                                     const std::function<void(Connection&)>& committed = {});

  std::shared_ptr<LibraryDb> db_;
  std::shared_ptr<RecordCache> cache_;
};

}  // namespace qv::store
