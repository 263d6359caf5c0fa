#include "qv/core/deploy/native_plugins.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/core/deploy/mod_file_collection.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

using Edges = std::vector<std::vector<std::size_t>>;

CoreError fail(std::string message) { return CoreError::validation(std::move(message)); }

const manifest::Manifest& manifest_of(const NativeVersionInput& v) { return v.version->manifest; }

CoreResult<void> check_identities(std::span<const NativeVersionInput> versions) {
  std::set<manifest::RefParts> seen;
  for (const NativeVersionInput& v : versions) {
    if (v.version->mod_ref != manifest_of(v).id || !seen.insert(v.version->mod_ref).second) {
      return std::unexpected(fail("Native deployment has duplicate or inconsistent enabled package identities"));
    }
    static const manifest::OptionValues kNoValues;
    const auto issues =
        manifest::check_native_install_rules(manifest_of(v), v.options ? *v.options : kNoValues, v.files);
    for (const auto& issue : issues) {
      if (issue.is_error()) {
        return std::unexpected(fail(fmt::format("{}: {}", v.version->mod_ref.to_string(), issue.message)));
      }
    }
  }
  return {};
}

// The edges from each version to the enabled versions it needs (mods only, not optional).
CoreResult<Edges> dependency_edges(std::span<const NativeVersionInput> versions) {
  std::map<manifest::RefParts, std::size_t> position;
  for (std::size_t i = 0; i < versions.size(); ++i) position.emplace(versions[i].version->mod_ref, i);
  Edges edges(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (const manifest::Dependency& dep : manifest_of(versions[i]).dependencies) {
      if (dep.optional || dep.id.kind != manifest::DependencyKind::Mod) continue;
      const auto found = position.find(dep.id.mod);
      if (found == position.end()) return std::unexpected(native_dependency_not_enabled_error(dep.id.mod.to_string()));
      edges[i].push_back(found->second);
    }
  }
  return edges;
}

// Dependencies first; among the ready versions the earliest profile position first.
CoreResult<std::vector<std::size_t>> dependency_order(const Edges& edges) {
  std::vector<std::size_t> order;
  std::vector<bool> taken(edges.size(), false);
  while (order.size() < edges.size()) {
    bool progressed = false;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (taken[i]) continue;
      const bool ready = std::ranges::all_of(edges[i], [&](std::size_t d) { return taken[d]; });
      if (!ready) continue;
      taken[i] = true;
      order.push_back(i);
      progressed = true;
      break;
    }
    if (!progressed) return std::unexpected(fail("Enabled native dependency graph contains a cycle"));
  }
  return order;
}

std::set<std::size_t> transitive_dependencies(const Edges& edges, std::size_t from) {
  std::set<std::size_t> seen;
  std::vector<std::size_t> stack(edges[from].begin(), edges[from].end());
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    if (!seen.insert(at).second) continue;
    stack.insert(stack.end(), edges[at].begin(), edges[at].end());
  }
  return seen;
}

struct EntryContext {
  const NativeVersionInput* input;
  const NativePlanInput* plan;
  std::set<DeployTarget>* used;
};

CoreResult<NativePluginEntry> entry_for(const manifest::NativeEntrypoint& ep, const EntryContext& ctx,
                                        const std::vector<manifest::RefParts>& depends_on) {
  const StoredVersion& version = *ctx.input->version;
  const manifest::Manifest& m = version.manifest;
  if (!ep.path.path) return std::unexpected(native_entrypoint_names_root_error());
  const DeployTarget target = make_deploy_target(static_cast<TargetRoot>(ep.path.root), *ep.path.path);
  const std::string target_text = fmt::format("{}:/{}", target_root_name(target.root), target.path);
  if (target.root != TargetRoot::Game || !ctx.used->insert(target).second ||
      (ctx.plan->conflicts && ctx.plan->conflicts->contains(target))) {
    return std::unexpected(native_entrypoint_conflict_error(target_text));
  }
  const PlannedFile* planned = nullptr;
  if (ctx.plan->planned) {
    if (auto found = ctx.plan->planned->find(target); found != ctx.plan->planned->end()) planned = &found->second;
  }
  if (!planned) return std::unexpected(native_entrypoint_not_deployed_error(target_text));
  const auto* origin = std::get_if<PlanPackageOrigin>(&planned->origin);
  if (!origin) return std::unexpected(native_entrypoint_unowned_error());
  if (origin->mod_ref() != version.mod_ref || origin->version_id() != version.id) {
    return std::unexpected(native_entrypoint_overwritten_error(target_text));
  }
  if (!planned->sha256) return std::unexpected(native_entrypoint_no_sha256_error(target_text));
  return NativePluginEntry{m.id,           m.version.to_string(), ep.id,      *ep.path.path,
                           ep.export_name, m.native->abi,         *planned->sha256, depends_on};
}

}  // namespace

CoreResult<NativeRegistry> build_native_registry(const StoredInstall& install, const std::string& profile_id,
                                                std::span<const NativeVersionInput> versions,
                                                const NativePlanInput& plan) {
  if (!install.exe_hash) return std::unexpected(fail("Native deployment requires the identified executable SHA-256"));
  if (!install.build_version) return std::unexpected(fail("Native deployment requires an identified game build"));
  if (auto ok = check_identities(versions); !ok) return std::unexpected(ok.error());
  auto edges = dependency_edges(versions);
  if (!edges) return std::unexpected(edges.error());
  auto order = dependency_order(*edges);
  if (!order) return std::unexpected(order.error());

  std::vector<const manifest::Manifest*> manifests;
  for (const NativeVersionInput& v : versions) manifests.push_back(&manifest_of(v));

  // The build's numbers joined by "." (`build_number_text`): the game's own build text.
  NativeRegistry registry{1, install.id, profile_id, build_version_text(install.build_version->components()),
                          *install.exe_hash, {}};
  std::set<DeployTarget> used;
  for (const std::size_t at : *order) {
    const NativeVersionInput& input = versions[at];
    const manifest::Manifest& m = manifest_of(input);
    if (!m.native) continue;
    // A stored manifest passes the current checks again before its entry points are used.
    if (!m.to_json_value().valid) {
      return std::unexpected(fail(fmt::format("{} has invalid native metadata", m.id.to_string())));
    }
    const auto depends_on = native_depends_on(transitive_dependencies(*edges, at), manifests);
    const EntryContext ctx{&input, &plan, &used};
    for (const manifest::NativeEntrypoint& ep : m.native->entrypoints) {
      auto entry = entry_for(ep, ctx, depends_on);
      if (!entry) return std::unexpected(entry.error());
      registry.plugins.push_back(std::move(*entry));
      if (registry.plugins.size() > kNativeRegistryMaxEntrypoints) {
        return std::unexpected(fail("Native registry exceeds 512 entrypoints"));
      }
    }
  }
  // Prove once that the document fits into one registry file.
  if (auto bytes = write_native_registry_json(registry); !bytes) return std::unexpected(bytes.error());
  return registry;
}

NativeRegistryStep plan_native_registry(const StoredInstall& install, const std::string& profile_id,
                                        std::span<const NativeVersionInput> versions, const NativePlanInput& plan) {
  auto refused = [](const CoreError& error) {
    return NativeRegistryStep{std::nullopt, DeployPlanIssue{error.message(), {}, std::nullopt, IssueSeverity::Error,
                                                            IssueCode::NativeRegistryInvalid}};
  };
  auto registry = build_native_registry(install, profile_id, versions, plan);
  if (!registry) return refused(registry.error());
  auto file = generate_native_registry(std::move(*registry));
  if (!file) return refused(file.error());
  return NativeRegistryStep{std::move(*file), std::nullopt};
}

}  // namespace qv::core
