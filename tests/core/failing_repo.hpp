// A library repository over a real one that fails its n-th call (counting calls made through the
// transaction handle too), and a snapshot of everything a library holds.
#pragma once

#include <atomic>
#include <memory>
#include <sstream>

#include "qv/core_types/library/library_repo.hpp"

namespace qv::core::test {

using namespace qv::core_types;

class FailingRepo : public LibraryRepo {
 public:
  FailingRepo(LibraryRepo& inner, std::shared_ptr<std::atomic<int>> calls, int fail_at)
      : inner_(inner), calls_(std::move(calls)), fail_at_(fail_at) {}
  FailingRepo(LibraryRepo& inner, int fail_at) : FailingRepo(inner, std::make_shared<std::atomic<int>>(0), fail_at) {}

  int calls() const { return calls_->load(); }

#define QV_FORWARD(ret, name, params, args)            \
  ret name params override {                           \
    if (++*calls_ == fail_at_) return std::unexpected(CoreError::internal("injected failure in " #name)); \
    return inner_.name args;                           \
  }
  QV_FORWARD(CoreResult<void>, backup_native_storage, (), ())
  QV_FORWARD(CoreResult<std::vector<StoredInstall>>, list_installs, (), ())
  QV_FORWARD(CoreResult<std::optional<StoredInstall>>, get_install, (const std::string& a), (a))
  QV_FORWARD(CoreResult<void>, save_install, (const StoredInstall& a), (a))
  QV_FORWARD(CoreResult<void>, delete_install, (const std::string& a), (a))
  QV_FORWARD(CoreResult<std::vector<StoredMod>>, list_mods, (const std::string& a), (a))
  QV_FORWARD(CoreResult<std::optional<StoredMod>>, find_mod, (const std::string& a, const manifest::RefParts& b), (a, b))
  QV_FORWARD(CoreResult<void>, save_mod, (const StoredMod& a), (a))
  QV_FORWARD(CoreResult<void>, delete_mod, (const std::string& a, const manifest::RefParts& b), (a, b))
  QV_FORWARD(CoreResult<std::vector<StoredVersion>>, list_versions, (const std::string& a, const manifest::RefParts& b),
             (a, b))
  QV_FORWARD(CoreResult<std::vector<StoredVersion>>, list_install_versions, (const std::string& a), (a))
  QV_FORWARD(CoreResult<std::optional<StoredVersion>>, get_version, (const std::string& a, const std::string& b), (a, b))
  QV_FORWARD(CoreResult<void>, save_version, (const StoredVersion& a, const std::vector<StoredVersionFile>& b), (a, b))
  QV_FORWARD(CoreResult<void>, set_remote_meta,
             (const std::string& a, const std::string& b, const std::optional<RemoteMeta>& c), (a, b, c))
  QV_FORWARD(CoreResult<void>, delete_version, (const std::string& a, const std::string& b), (a, b))
  QV_FORWARD(CoreResult<std::vector<StoredVersionFile>>, list_version_files, (const std::string& a, const std::string& b),
             (a, b))
  QV_FORWARD(CoreResult<std::vector<StoredProfile>>, list_profiles, (const std::string& a), (a))
  QV_FORWARD(CoreResult<std::optional<StoredProfile>>, get_profile, (const std::string& a), (a))
  QV_FORWARD(CoreResult<void>, save_profile, (const StoredProfile& a), (a))
  QV_FORWARD(CoreResult<void>, delete_profile, (const std::string& a), (a))
  QV_FORWARD(CoreResult<std::optional<json::Value>>, get_setting, (const std::string& a), (a))
  QV_FORWARD(CoreResult<void>, put_setting, (const std::string& a, const json::Value& b), (a, b))
  QV_FORWARD(CoreResult<std::optional<std::uint64_t>>, data_version, (), ())
#undef QV_FORWARD

  CoreResult<void> transaction(const TransactionBody& body) override {
    if (++*calls_ == fail_at_) return std::unexpected(CoreError::internal("injected failure in transaction"));
    return inner_.transaction([&](LibraryRepo& tx) {
      FailingRepo bound(tx, calls_, fail_at_);
      return body(bound);
    });
  }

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
  HidingRepo(LibraryRepo& inner, std::string hidden) : FailingRepo(inner, 0), hidden_(std::move(hidden)) {}
  CoreResult<std::optional<StoredVersion>> get_version(const std::string& install_id,
                                                       const std::string& version_id) override {
    if (version_id == hidden_) return std::optional<StoredVersion>{};
    return FailingRepo::get_version(install_id, version_id);
  }
  CoreResult<std::vector<StoredVersion>> list_versions(const std::string& install_id,
                                                       const manifest::RefParts& mod_ref) override {
    return without_hidden(FailingRepo::list_versions(install_id, mod_ref));
  }
  CoreResult<std::vector<StoredVersion>> list_install_versions(const std::string& install_id) override {
    return without_hidden(FailingRepo::list_install_versions(install_id));
  }
  // The transaction's handle hides the version too.
  CoreResult<void> transaction(const TransactionBody& body) override {
    return FailingRepo::transaction([&](LibraryRepo& tx) {
      HidingRepo bound(tx, hidden_);
      return body(bound);
    });
  }

 private:
  CoreResult<std::vector<StoredVersion>> without_hidden(CoreResult<std::vector<StoredVersion>> versions) const {
    if (versions) std::erase_if(*versions, [&](const StoredVersion& v) { return v.id == hidden_; });
    return versions;
  }
  std::string hidden_;
};

// Everything the library holds, as text, to compare a library before and after an operation.
inline std::string snapshot(LibraryRepo& repo) {
  std::ostringstream out;
  auto installs = repo.list_installs();
  if (!installs) return "<" + installs.error().message() + ">";
  for (const auto& i : *installs) {
    out << "install " << i.id << " active=" << i.is_active << " staging=" << i.staging_root.string() << "\n";
    auto mods = repo.list_mods(i.id).value();
    for (const auto& m : mods) {
      out << " mod " << m.mod_ref.to_string() << " name=" << m.name << " policy=" << int(m.update_policy) << "\n";
    }
    auto versions = repo.list_install_versions(i.id).value();
    for (const auto& v : versions) {
      out << " version " << v.id << " " << v.version.to_string() << " at " << v.staging_path.string() << "\n";
      auto files = repo.list_version_files(i.id, v.id).value();
      for (const auto& f : files) out << "  file " << f.path << "\n";
    }
    auto profiles = repo.list_profiles(i.id).value();
    for (const auto& p : profiles) {
      out << " profile " << p.id << " active=" << p.is_active << " updated="
          << p.updated_at.time_since_epoch().count() << "\n";
      for (const auto& e : p.entries) {
        out << "  entry " << e.mod_ref.to_string() << " " << e.version_id << " enabled=" << e.enabled
            << " locked=" << e.locked << " options=" << e.options.size() << "\n";
      }
    }
  }
  auto keep = repo.get_setting("library.keepPreviousVersions").value();
  out << "keep " << (keep ? (keep->as_unsigned() ? std::to_string(*keep->as_unsigned()) : "other") : "none") << "\n";
  return out.str();
}

}  // namespace qv::core::test
