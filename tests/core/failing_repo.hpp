// A library repository over a real one that fails its n-th call (counting calls made through the
// transaction handle too), and a snapshot of everything a library holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/library/library_repo.hpp"

// Every call of the repository, as X(result, name, parameters, arguments): declared here and
// forwarded in failing_repo.cpp.
#define QV_FAILING_REPO_CALLS(X) \
  X(CoreResult<void>, backup_native_storage, (), ()) \
  X(CoreResult<std::vector<StoredInstall>>, list_installs, (), ()) \
  X(CoreResult<std::optional<StoredInstall>>, get_install, (const std::string& a), (a)) \
  X(CoreResult<void>, save_install, (const StoredInstall& a), (a)) \
  X(CoreResult<void>, delete_install, (const std::string& a), (a)) \
  X(CoreResult<std::vector<StoredMod>>, list_mods, (const std::string& a), (a)) \
  X(CoreResult<std::optional<StoredMod>>, find_mod, (const std::string& a, const manifest::RefParts& b), (a, b)) \
  X(CoreResult<void>, save_mod, (const StoredMod& a), (a)) \
  X(CoreResult<void>, delete_mod, (const std::string& a, const manifest::RefParts& b), (a, b)) \
  X(CoreResult<std::vector<StoredVersion>>, list_versions, (const std::string& a, const manifest::RefParts& b), \
    (a, b)) \
  X(CoreResult<std::vector<StoredVersion>>, list_install_versions, (const std::string& a), (a)) \
  X(CoreResult<std::optional<StoredVersion>>, get_version, (const std::string& a, const std::string& b), (a, b)) \
  X(CoreResult<void>, save_version, (const StoredVersion& a, const std::vector<StoredVersionFile>& b), (a, b)) \
  X(CoreResult<void>, set_remote_meta, \
    (const std::string& a, const std::string& b, const std::optional<RemoteMeta>& c), (a, b, c)) \
  X(CoreResult<void>, delete_version, (const std::string& a, const std::string& b), (a, b)) \
  X(CoreResult<std::vector<StoredVersionFile>>, list_version_files, (const std::string& a, const std::string& b), \
    (a, b)) \
  X(CoreResult<std::vector<StoredProfile>>, list_profiles, (const std::string& a), (a)) \
  X(CoreResult<std::optional<StoredProfile>>, get_profile, (const std::string& a), (a)) \
  X(CoreResult<void>, save_profile, (const StoredProfile& a), (a)) \
  X(CoreResult<void>, delete_profile, (const std::string& a), (a)) \
  X(CoreResult<std::optional<json::JsonValue>>, get_setting, (const std::string& a), (a)) \
  X(CoreResult<std::optional<std::string>>, get_setting_text, (const std::string& a), (a)) \
  X(CoreResult<void>, put_setting, (const std::string& a, const json::JsonValue& b), (a, b)) \
  X(CoreResult<std::optional<std::uint64_t>>, data_version, (), ())

namespace qv::core::test {

using namespace qv::core_types;

class FailingRepo : public LibraryRepo {
 public:
  FailingRepo(LibraryRepo& inner, std::shared_ptr<std::atomic<int>> calls, int fail_at);
  FailingRepo(LibraryRepo& inner, int fail_at);

  int calls() const;

#define QV_DECLARE(ret, name, params, args) ret name params override;
  QV_FAILING_REPO_CALLS(QV_DECLARE)
#undef QV_DECLARE

  CoreResult<void> transaction(const TransactionBody& body) override;

 private:
  LibraryRepo& inner_;
  // Calls may come from several threads at once (two commands racing over one library).
  std::shared_ptr<std::atomic<int>> calls_;
  int fail_at_;
};

// A library in which one version can no longer be found. The library refuses to delete a version
// a profile names, so this stands in for one removed behind the profile's back.
class HidingRepo : public FailingRepo {
 public:
  HidingRepo(LibraryRepo& inner, std::string hidden);
  CoreResult<std::optional<StoredVersion>> get_version(const std::string& install_id,
                                                       const std::string& version_id) override;
  CoreResult<std::vector<StoredVersion>> list_versions(const std::string& install_id,
                                                       const manifest::RefParts& mod_ref) override;
  CoreResult<std::vector<StoredVersion>> list_install_versions(const std::string& install_id) override;
  // The transaction's handle hides the version too.
  CoreResult<void> transaction(const TransactionBody& body) override;

 private:
  CoreResult<std::vector<StoredVersion>> without_hidden(CoreResult<std::vector<StoredVersion>> versions) const;
  std::string hidden_;
};

// Everything the library holds, as text, to compare a library before and after an operation.
std::string snapshot(LibraryRepo& repo);

}  // namespace qv::core::test
