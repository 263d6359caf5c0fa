#include "qv/core/deploy/loader_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "qv/core/install/install_roots.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/core_types/library/version_satisfies.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

// The range the definition gives the loader for the install's identified build, if any.
std::optional<std::string> supported_range(const InstallContext& context, const std::string& id) {
  const StoredInstall& install = context.install;
  if (!install.build_version || install.build_status == BuildStatus::Unknown) return std::nullopt;
  for (const auto& build : context.definition.builds) {
    if (!build_parts_equal(build.version, install.build_version->components())) continue;
    auto range = build.loaders.find(id);
    if (range == build.loaders.end()) return std::nullopt;
    return range->second;
  }
  return std::nullopt;
}

}  // namespace

std::string_view loader_presence_text(LoaderPresence state) {
  switch (state) {
    case LoaderPresence::Ok: return "ok";
    case LoaderPresence::Missing: return "missing";
    case LoaderPresence::Unsupported: return "unsupported";
    case LoaderPresence::NotInstalled: return "notInstalled";
  }
  return "notInstalled";
}

std::vector<LoaderStatus> loader_rows(const InstallContext& context) {
  std::set<std::string> ids;
  for (const auto& loader : context.definition.loaders) ids.insert(loader.id);

  std::map<std::string, const StoredVersion*> providers;
  for (const StoredMod& mod : context.mods) {
    const StoredVersion* version =
        version_for_entry(context.versions, mod.mod_ref, profile_entry_for(context.profile, mod.mod_ref));
    if (!version) continue;
    for (const manifest::DependencyId& capability : version->manifest.provides) {
      if (capability.kind != manifest::DependencyKind::Loader) continue;
      providers.try_emplace(capability.name, version);
      ids.insert(capability.name);
    }
  }

  std::map<std::string, std::set<std::pair<std::string, std::string>>> requirers;
  for (const StoredVersion* version : enabled_profile_versions(context)) {
    for (const manifest::Dependency& dependency : version->manifest.dependencies) {
      if (dependency.id.kind != manifest::DependencyKind::Loader || dependency.optional) continue;
      if (std::ranges::find(version->manifest.provides, dependency.id) != version->manifest.provides.end()) continue;
      requirers[dependency.id.name].emplace(version->manifest.id.owner, version->manifest.id.slug);
      ids.insert(dependency.id.name);
    }
  }

  std::vector<LoaderStatus> rows;
  for (const std::string& id : ids) {
    LoaderStatus row;
    row.id = id;
    const auto entry = std::ranges::find_if(context.definition.loaders, [&](const auto& l) { return l.id == id; });
    const gsd::model::GsdLoader* known = entry != context.definition.loaders.end() ? &*entry : nullptr;
    const auto provider_it = providers.find(id);
    const StoredVersion* provider = provider_it != providers.end() ? provider_it->second : nullptr;
    const auto required = requirers.find(id);
    const bool has_requirers = required != requirers.end() && !required->second.empty();
    if (has_requirers) {
      for (const auto& [owner, slug] : required->second) row.required_by.push_back(owner + "/" + slug);
    }
    row.supported_range = supported_range(context, id);

    if (known && known->name) {
      row.name = *known->name;
    } else if (provider) {
      row.name = provider->manifest.name;
    } else {
      row.name = id;
    }

    if (!provider) {
      if (known && known->project) row.ref = *known->project;
      row.status = has_requirers ? LoaderPresence::Missing : LoaderPresence::NotInstalled;
      rows.push_back(std::move(row));
      continue;
    }

    row.ref = provider->mod_ref.to_string();
    row.installed_version = provider->version.to_string();
    const auto mod = std::ranges::find_if(context.mods, [&](const StoredMod& m) { return m.mod_ref == provider->mod_ref; });
    row.unmanaged = mod != context.mods.end() && mod->source == ModSource::Local;
    const ProfileEntry* profile_entry = profile_entry_for(context.profile, provider->mod_ref);
    row.enabled = profile_entry && profile_entry->enabled;
    if (auto update = context.updates.find(provider->mod_ref);
        update != context.updates.end() && update->second.to > provider->version) {
      row.update_available = update->second.to.to_string();
    }

    if (!row.supported_range || !version_satisfies(*row.supported_range, provider->version)) {
      row.status = LoaderPresence::Unsupported;
    } else if (row.enabled) {
      row.status = LoaderPresence::Ok;
    } else {
      row.status = has_requirers ? LoaderPresence::Missing : LoaderPresence::Ok;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

CoreResult<std::vector<LoaderStatus>> build_loader_list(const CorePorts& ports, const std::string& install_id) {
  auto definition = ports.gsd->definition_for(kManagedGameId);
  if (!definition) return std::unexpected(definition.error());
  auto context = load_install_context(*ports.repo, install_id, *definition);
  if (!context) return std::unexpected(context.error());
  return loader_rows(*context);
}

}  // namespace qv::core
