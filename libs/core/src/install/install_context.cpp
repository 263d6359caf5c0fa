#include "qv/core/install/install_context.hpp"

#include <algorithm>

#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/update_settings.hpp"

namespace qv::core {

CoreResult<InstallContext> load_install_context(LibraryRepo& repo, const std::string& install_id,
                                                const gsd::model::Gsd& definition) {
  InstallContext context;
  auto install = get_game_install(repo, install_id);
  if (!install) return std::unexpected(install.error());
  context.install = std::move(*install);

  std::optional<std::vector<std::uint32_t>> build;
  if (context.install.build_version) build = context.install.build_version->components();
  context.definition = gsd::model::resolve_definition_for_build(definition, build);

  auto profile = active_profile_of_install(repo, install_id);
  if (!profile) return std::unexpected(profile.error());
  context.profile = std::move(*profile);

  auto mods = repo.list_mods(install_id);
  if (!mods) return std::unexpected(mods.error());
  context.mods = std::move(*mods);

  auto versions = repo.list_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());
  for (auto& version : *versions) {
    auto key = version.mod_ref;
    context.versions[std::move(key)].push_back(std::move(version));
  }
  for (auto& [key, list] : context.versions) {
    std::stable_sort(list.begin(), list.end(),
                     [](const StoredVersion& a, const StoredVersion& b) { return a.version < b.version; });
  }

  auto updates = load_update_candidates(repo, context.install);
  if (!updates) return std::unexpected(updates.error());
  context.updates = std::move(*updates);
  return context;
}

CoreResult<UpdateCandidates> load_update_candidates(LibraryRepo& repo, const StoredInstall& install) {
  auto stored = read_update_candidates(repo, install.id);
  if (!stored) return std::unexpected(stored.error());
  UpdateCandidates updates;
  for (auto& candidate : *stored) {
    auto key = candidate.ref;
    updates.insert_or_assign(std::move(key), std::move(candidate));
  }
  return updates;
}

std::vector<const VersionRecord*> enabled_profile_versions(const InstallContext& context) {
  return enabled_profile_versions(context.profile.entries, context.versions);
}

}  // namespace qv::core
