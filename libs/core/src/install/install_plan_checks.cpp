#include "qv/core/install/install_plan_checks.hpp"

#include <vector>
#include <string>
#include <algorithm>
#include <fmt/format.h>

#include "qv/core/install/install_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/deploy/requirement_cycles.hpp"

namespace qv::core {
namespace {

bool is_launcher(const manifest::DependencyId& id) { return id.kind == manifest::DependencyKind::Launcher; }

bool provides_loader(const StoredVersion& version, const std::string& name) {
  return std::any_of(version.manifest.provides.begin(), version.manifest.provides.end(),
                     [&](const manifest::DependencyId& id) {
                       return id.kind == manifest::DependencyKind::Loader && id.name == name;
                     });
}

// The installed versions of the active profile's enabled entries, in entry order, except those
// of mods accepted by `skip`; entries whose version is gone are left out.
template <class Skip>
CoreResult<std::vector<StoredVersion>> enabled_installed_versions(LibraryRepo& repo, const std::string& install_id,
                                                                  Skip skip) {
  auto profile = active_profile_of_install(repo, install_id);
  if (!profile) return std::unexpected(profile.error());
  std::vector<std::string> ids;
  for (const auto& entry : profile->entries) {
    if (entry.enabled && !skip(entry.mod_ref)) ids.push_back(entry.version_id);
  }
  auto records = repo.shared_versions(install_id, ids, false);
  if (!records) return std::unexpected(records.error());
  std::vector<StoredVersion> versions;
  versions.reserve(records->size());
  for (const auto& record : *records) {
    if (record.version) versions.push_back(*record.version);
  }
  return versions;
}

// Edges for a requirement on a loader capability: to every kept version that provides it, other
// than the requiring mod itself.
void add_loader_edges(std::set<manifest::RefParts>& edges, const std::vector<StoredVersion>& kept,
                      const std::string& loader, const manifest::RefParts& from) {
  for (const auto& other : kept) {
    if (other.mod_ref != from && provides_loader(other, loader)) edges.insert(other.mod_ref);
  }
}

void add_requirement(std::set<manifest::RefParts>& edges, const std::vector<StoredVersion>& kept,
                     const manifest::DependencyId& id, const manifest::RefParts& from) {
  switch (id.kind) {
    case manifest::DependencyKind::Mod:
      edges.insert(id.mod);
      break;
    case manifest::DependencyKind::Loader:
      add_loader_edges(edges, kept, id.name, from);
      break;
    case manifest::DependencyKind::Launcher:
      break;
  }
}

RequirementGraph requirement_graph(const std::vector<StoredVersion>& kept, const std::vector<ResolvedItem>& items,
                                   const PlanDetails& details) {
  RequirementGraph graph;
  for (const auto& version : kept) {
    auto& edges = graph[version.mod_ref];
    for (const auto& dependency : version.manifest.dependencies) {
      if (!dependency.optional) add_requirement(edges, kept, dependency.id, version.mod_ref);
    }
  }
  for (const auto& item : items) {
    auto& edges = graph[item.ref];
    auto found = details.versions.find(item.version_id);
    if (found == details.versions.end()) continue;
    for (const auto& dependency : found->second.dependencies) {
      if (dependency.relation != DependencyRelation::Required) continue;
      auto id = manifest::parse_dependency_id(dependency.mod_ref);
      if (id) add_requirement(edges, kept, *id, item.ref);
    }
  }
  return graph;
}

}  // namespace

CoreResult<std::vector<Issue>> check_install_plan(LibraryRepo& repo, const std::string& install_id,
                                                  const std::vector<ResolvedItem>& items,
                                                  const PlanDetails& details) {
  auto planned = [&](const manifest::RefParts& ref) {
    return std::any_of(items.begin(), items.end(), [&](const ResolvedItem& item) { return item.ref == ref; });
  };
  auto kept = enabled_installed_versions(repo, install_id, planned);
  if (!kept) return std::unexpected(kept.error());

  std::vector<Issue> issues;
  for (const auto& cycle : cycles::find_requirement_cycles(requirement_graph(*kept, items, details))) {
    issues.push_back({fmt::format("These mods require each other: {}. They can be installed, but no load order "
                                  "loads every dependency first.",
                                  cycles::format_dependency_edges(cycle)),
                      IssueSeverity::Warning, std::nullopt});
  }
  return issues;
}

CoreResult<std::vector<RefVersion>> active_profile_enabled_versions(LibraryRepo& repo, const std::string& install_id) {
  auto versions = enabled_installed_versions(repo, install_id, [](const manifest::RefParts&) { return false; });
  if (!versions) return std::unexpected(versions.error());
  std::vector<RefVersion> out;
  out.reserve(versions->size());
  for (auto& version : *versions) out.push_back({std::move(version.mod_ref), std::move(version.version)});
  return out;
}

InstalledPackage solver_item_from_installed(const StoredVersion& version) {
  const auto& manifest = version.manifest;
  InstalledPackage package;
  package.ref = version.mod_ref;
  package.version = version.version;
  for (const auto& dependency : manifest.dependencies) {
    if (!is_launcher(dependency.id)) package.dependencies.push_back(dependency);
  }
  for (const auto& conflict : manifest.conflicts) {
    if (!is_launcher(conflict.id)) package.conflicts.push_back(conflict);
  }
  for (const auto& id : manifest.provides) {
    if (!is_launcher(id)) package.provides.push_back(id);
  }
  return package;
}

RemoteMeta build_remote_meta(const ResolvedItem& item, const RemoteMod* mod, const RemoteVersionDetail* version) {
  const RemoteVersion* listed = nullptr;
  if (mod != nullptr) {
    auto it = std::find_if(mod->versions.begin(), mod->versions.end(),
                           [&](const RemoteVersion& v) { return v.version == item.version; });
    if (it != mod->versions.end()) listed = &*it;
  }

  RemoteMeta meta;
  if (version != nullptr) {
    meta.amended_builds = version->amended_builds;
    for (const auto& votes : version->build_votes) {
      meta.community.push_back({votes.build, votes.votes_up, votes.votes_down});
    }
    meta.scan_status = version->scan_status;
  }
  if (listed != nullptr) {
    for (const auto& build : listed->amended_builds) {
      // Build versions are equal when they differ only in trailing zero parts.
      if (std::find(meta.amended_builds.begin(), meta.amended_builds.end(), build) == meta.amended_builds.end()) {
        meta.amended_builds.push_back(build);
      }
    }
    meta.changelog = listed->changelog;
    meta.published_at = listed->published_at;
  }
  if (mod != nullptr) {
    meta.thumbnail_url = mod->thumbnail_url;
    meta.hero_image_url = mod->hero_image_url;
    meta.author = mod->author;
    meta.description = mod->description;
    meta.verified_creator = mod->verified_creator;
  }
  meta.has_code = item.has_code;
  return meta;
}

void discard_install_plan(InstallService& service, std::string_view plan_id) {
  auto lock = service.lock_state();
  discard_install_plan(service, plan_id, lock);
}

void discard_install_plan(InstallService& service, std::string_view plan_id, const std::unique_lock<std::mutex>& held) {
  InstallServiceState& state = service.state();
  if (!held.owns_lock() || held.mutex() != &state.mutex) {
    discard_install_plan(service, plan_id);
    return;
  }
  std::erase(state.plan_ids, plan_id);
  if (auto it = state.plans.find(plan_id); it != state.plans.end()) state.plans.erase(it);
}

}  // namespace qv::core
