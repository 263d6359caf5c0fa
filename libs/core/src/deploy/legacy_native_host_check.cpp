#include "qv/core/deploy/legacy_native_host_check.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "qv/core/install/install_roots.hpp"
#include "qv/core_types/deploy/legacy_native_host.hpp"
#include "qv/core_types/deploy/native_registry.hpp"
#include "qv/manifest/install_rules/package_path.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {



// The launcherConflicts entries of every installed version, enabled or not; the collection stops
// at the first entry that is no valid relative path.
std::vector<FoldedText> launcher_candidates(const std::vector<StoredVersion>& versions, bool provides_native) {
  std::vector<FoldedText> candidates;
  bool stopped = false;
  for (const StoredVersion& v : versions) {
    for (const std::string& entry : v.manifest.launcher_conflicts) {
      if (!manifest::check_relative_path(entry)) {
        stopped = true;
        break;
      }
      candidates.emplace_back(TargetRoot::Launcher, entry);
    }
    if (stopped) break;
  }
  if (provides_native) legacy_launcher_files(candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

}  // namespace

CoreResult<std::optional<DeployPlanIssue>> check_legacy_native_host(const LegacyHostPorts& ports,
                                                                    const StoredInstall& install) {
  if (!install.launch) return std::optional<DeployPlanIssue>();
  auto roots = evaluate_install_roots(ports.gsd, install);
  if (!roots) return std::unexpected(roots.error());
  const auto launcher = roots->find(TargetRoot::Launcher);
  if (launcher == roots->end()) return std::optional<DeployPlanIssue>();

  const GameInstallRecord record = deploy_record_of(install);
  auto deployed = ports.deploy.deployed_files(record);
  if (!deployed) return std::unexpected(deployed.error());
  auto versions = ports.repo.list_install_versions(install.id);
  if (!versions) return std::unexpected(versions.error());

  const bool provides_native = provides_native_abi_v1(install.launch->definition.provides);
  const std::vector<FoldedText> candidates = launcher_candidates(*versions, provides_native);

  // Taking the mods out would put back a file the deployment replaced and keeps in a backup.
  std::optional<FoldedText> restored;
  for (const FoldedText& c : candidates) {
    const DeployTarget target = deploy_target_of(c);
    if (std::ranges::any_of(deployed->backups, [&](const BackupEntry& b) { return b.target == target; })) {
      restored = c;
      break;
    }
  }

  std::vector<DeployTarget> outside;
  for (const FoldedText& c : candidates) {
    DeployTarget target = deploy_target_of(c);
    if (!deployed->files.contains(target)) outside.push_back(std::move(target));
  }
  std::optional<FoldedText> foreign;
  if (!outside.empty()) {
    auto existing = ports.deploy.existing_originals(record, root_folders(*roots), outside);
    if (!existing) return std::unexpected(existing.error());
    if (!existing->empty()) foreign = FoldedText(existing->front().root, existing->front().path);
  }

  const std::optional<FoldedText>& blocking = foreign ? foreign : restored;
  if (!blocking) return std::optional<DeployPlanIssue>();
  return std::optional<DeployPlanIssue>(legacy_host_blocks_clean_play(provides_native, launcher->second.path, *blocking));
}

CoreResult<std::optional<DeployPlanIssue>> check_legacy_native_host(const CorePorts& ports,
                                                                    const StoredInstall& install) {
  return check_legacy_native_host(LegacyHostPorts{*ports.gsd, *ports.deploy, *ports.repo}, install);
}

CoreResult<std::vector<DeployPlanIssue>> legacy_native_host_issues(DeployPort& deploy, const StoredInstall& install,
                                                                   const gsd::EvaluatedRoots& roots,
                                                                   const DeployedState& deployment,
                                                                   const std::map<DeployTarget, PlannedFile>& planned) {
  std::vector<DeployPlanIssue> issues;

  std::vector<FoldedText> candidates;
  for (const FoldedText& c : legacy_native_candidates()) {
    if (roots.contains(c.root()) && manifest::check_relative_path(c.text())) candidates.push_back(c);
  }
  if (candidates.empty()) return issues;

  std::vector<DeployTarget> targets;
  for (const FoldedText& c : candidates) targets.push_back(deploy_target_of(c));
  auto existing = deploy.existing_originals(deploy_record_of(install), root_folders(roots), targets);
  if (!existing) return std::unexpected(existing.error());

  LegacyHostSets sets;
  for (const auto& [target, file] : planned) sets.installed_by_enabled.emplace(target.root, target.path);
  for (const auto& [target, entry] : deployment.files) sets.journal_owned.emplace(target.root, target.path);
  for (const DeployTarget& target : *existing) sets.present.emplace(target.root, target.path);
  return legacy_native_host_findings(candidates, sets);
}

}  // namespace qv::core
