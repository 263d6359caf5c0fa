// The failing and hiding repositories' bodies and the library snapshot, compiled once for each test
// program instead of in every test file that includes them.
#include "failing_repo.hpp"

#include <expected>
#include <sstream>
#include <utility>

namespace qv::core::test {

FailingRepo::FailingRepo(LibraryRepo& inner, std::shared_ptr<std::atomic<int>> calls, int fail_at)
    : inner_(inner), calls_(std::move(calls)), fail_at_(fail_at) {}
FailingRepo::FailingRepo(LibraryRepo& inner, int fail_at)
    : FailingRepo(inner, std::make_shared<std::atomic<int>>(0), fail_at) {}

int FailingRepo::calls() const { return calls_->load(); }

#define QV_FORWARD(ret, name, params, args)                                      \
  ret FailingRepo::name params {                                                 \
    if (++*calls_ == fail_at_) {                                                 \
      return std::unexpected(CoreError::internal("injected failure in " #name)); \
    }                                                                            \
    return inner_.name args;                                                     \
  }
QV_FAILING_REPO_CALLS(QV_FORWARD)
#undef QV_FORWARD

CoreResult<void> FailingRepo::transaction(const TransactionBody& body) {
  if (++*calls_ == fail_at_) return std::unexpected(CoreError::internal("injected failure in transaction"));
  return inner_.transaction([&](LibraryRepo& tx) {
    FailingRepo bound(tx, calls_, fail_at_);
    return body(bound);
  });
}

HidingRepo::HidingRepo(LibraryRepo& inner, std::string hidden) : FailingRepo(inner, 0), hidden_(std::move(hidden)) {}

CoreResult<std::optional<StoredVersion>> HidingRepo::get_version(const std::string& install_id,
                                                                 const std::string& version_id) {
  if (version_id == hidden_) return std::optional<StoredVersion>{};
  return FailingRepo::get_version(install_id, version_id);
}
CoreResult<std::vector<StoredVersion>> HidingRepo::list_versions(const std::string& install_id,
                                                                 const manifest::RefParts& mod_ref) {
  return without_hidden(FailingRepo::list_versions(install_id, mod_ref));
}
CoreResult<std::vector<StoredVersion>> HidingRepo::list_install_versions(const std::string& install_id) {
  return without_hidden(FailingRepo::list_install_versions(install_id));
}
CoreResult<void> HidingRepo::transaction(const TransactionBody& body) {
  return FailingRepo::transaction([&](LibraryRepo& tx) {
    HidingRepo bound(tx, hidden_);
    return body(bound);
  });
}
CoreResult<std::vector<StoredVersion>> HidingRepo::without_hidden(
    CoreResult<std::vector<StoredVersion>> versions) const {
  if (versions) std::erase_if(*versions, [&](const StoredVersion& v) { return v.id == hidden_; });
  return versions;
}

std::string snapshot(LibraryRepo& repo) {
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
