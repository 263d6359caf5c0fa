#include "qv/core/updates/revocation_notices.hpp"

#include <algorithm>

#include "qv/core/library/lookups.hpp"

namespace qv::core {

CoreResult<std::vector<RevokedMod>> list_reinstated_versions(const CorePorts& ports,
                                                                 const std::string& install_id) {
  LibraryRepo& repo = *ports.repo;
  auto stored = load_stored_revocations(repo);
  if (!stored) return std::unexpected(stored.error());
  std::optional<StoredProfile> profile;
  if (auto active = active_profile_of_install(repo, install_id)) profile = std::move(*active);
  auto notices = load_reinstated_notices(repo);
  if (!notices) return std::unexpected(notices.error());

  std::vector<RevokedMod> rows;
  for (const auto& notice : *notices) {
    if (notice.install != install_id) continue;
    auto version = repo.get_version(install_id, notice.version_id);
    if (!version) return std::unexpected(version.error());
    if (!*version) continue;
    const StoredVersion& v = **version;
    if (profile) {
      auto entry = std::find_if(profile->entries.begin(), profile->entries.end(),
                                [&](const ProfileEntry& e) { return e.mod_ref == v.mod_ref; });
      if (entry != profile->entries.end() && entry->enabled && entry->version_id == v.id) continue;
    }
    if (*stored && select_revocation((*stored)->list, v.id, v.package_sha256) != nullptr) continue;
    auto mod = repo.find_mod(install_id, v.mod_ref);
    if (!mod) return std::unexpected(mod.error());
    rows.push_back(RevokedMod{v.mod_ref, *mod ? (*mod)->name : v.manifest.name, v.version.to_string(), v.id,
                              notice.reason, notice.severity, notice.revoked_at, false, notice.withdrawn_at});
  }
  sort_revoked_rows(rows);
  return rows;
}

CoreResult<void> dismiss_revocation_notices(LibraryRepo& repo, const std::string& install_id,
                                            const std::vector<std::string>& version_ids) {
  auto notices = load_reinstated_notices(repo);
  if (!notices) return std::unexpected(notices.error());
  const auto removed = std::erase_if(*notices, [&](const ReinstatedNotice& n) {
    return n.install == install_id && std::find(version_ids.begin(), version_ids.end(), n.version_id) != version_ids.end();
  });
  if (removed == 0) return {};
  return save_reinstated_notices(repo, *notices);
}

}  // namespace qv::core
