// The library repository over the open library database: every operation holds the connection
// lock for its whole run, and every write runs in an immediate transaction of its own.
#pragma once

#include <memory>

#include "qv/core/library_repo.hpp"
#include "qv/store/library_db.hpp"

namespace qv::store {

class StoreRepo final : public core::LibraryRepo {
 public:
  explicit StoreRepo(std::shared_ptr<LibraryDb> db) : db_(std::move(db)) {}

  core::CoreResult<void> backup_native_storage() override;
  core::CoreResult<std::vector<core::StoredInstall>> list_installs() override;
  core::CoreResult<std::optional<core::StoredInstall>> get_install(const std::string& install_id) override;
  core::CoreResult<void> save_install(const core::StoredInstall& install) override;
  core::CoreResult<void> delete_install(const std::string& install_id) override;
  core::CoreResult<std::vector<core::StoredMod>> list_mods(const std::string& install_id) override;
  core::CoreResult<std::optional<core::StoredMod>> find_mod(const std::string& install_id,
                                                            const manifest::RefParts& mod_ref) override;
  core::CoreResult<void> save_mod(const core::StoredMod& mod) override;
  core::CoreResult<void> delete_mod(const std::string& install_id, const manifest::RefParts& mod_ref) override;
  core::CoreResult<std::vector<core::StoredVersion>> list_versions(const std::string& install_id,
                                                                   const manifest::RefParts& mod_ref) override;
  core::CoreResult<std::vector<core::StoredVersion>> list_install_versions(const std::string& install_id) override;
  core::CoreResult<std::optional<core::StoredVersion>> get_version(const std::string& install_id,
                                                                   const std::string& version_id) override;
  core::CoreResult<void> save_version(const core::StoredVersion& version,
                                      const std::vector<core::StoredVersionFile>& files) override;
  core::CoreResult<void> set_remote_meta(const std::string& install_id, const std::string& version_id,
                                         const std::optional<core::RemoteMeta>& meta) override;
  core::CoreResult<void> delete_version(const std::string& install_id, const std::string& version_id) override;
  core::CoreResult<std::vector<core::StoredVersionFile>> list_version_files(const std::string& install_id,
                                                                            const std::string& version_id) override;
  core::CoreResult<std::vector<core::StoredProfile>> list_profiles(const std::string& install_id) override;
  core::CoreResult<std::optional<core::StoredProfile>> get_profile(const std::string& profile_id) override;
  core::CoreResult<void> save_profile(const core::StoredProfile& profile) override;
  core::CoreResult<void> delete_profile(const std::string& profile_id) override;
  core::CoreResult<std::optional<json::Value>> get_setting(const std::string& key) override;
  core::CoreResult<void> put_setting(const std::string& key, const json::Value& value) override;
  core::CoreResult<std::optional<std::uint64_t>> data_version() override;
  core::CoreResult<void> transaction(const TransactionBody& body) override;

  LibraryDb& db() { return *db_; }

 private:
  template <class F>
  auto read(F&& work) -> decltype(work(std::declval<Connection&>()));
  template <class F>
  core::CoreResult<void> write(F&& work);

  std::shared_ptr<LibraryDb> db_;
};

}  // namespace qv::store
