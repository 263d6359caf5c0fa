#include "qv/core/deploy/launcher_folder_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core_types/deploy/file_origin.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

constexpr std::string_view kLauncherFolderChecksLog = "qv_core::app::deploy";

DeployPlanIssue launcher_issue(std::string message, std::vector<manifest::RefParts> mods,
                               const DeployTarget* target, IssueCode kind) {
  std::optional<FoldedText> at;
  if (target) at = FoldedText(target->root, target->path);
  return DeployPlanIssue{std::move(message), std::move(mods), std::move(at), IssueSeverity::Error, kind};
}

}  // namespace

std::optional<std::filesystem::path> launcher_root_of_install(const gsd::GsdPort& gsd, const StoredInstall& install) {
  if (!install.launch) return std::nullopt;
  auto roots = evaluate_install_roots(gsd, install);
  if (!roots) return std::nullopt;
  auto launcher = roots->find(TargetRoot::Launcher);
  if (launcher == roots->end()) return std::nullopt;
  return launcher->second.path;
}

CoreResult<std::vector<DeployPlanIssue>> launcher_conflict_issues(DeployPort& deploy, const StoredInstall& install,
                                                                  const gsd::EvaluatedRoots& roots,
                                                                  const DeployedState& deployment,
                                                                  const std::map<DeployTarget, PlannedFile>& planned,
                                                                  std::span<const StoredVersion> enabled) {
  std::vector<DeployPlanIssue> issues;
  const auto launcher = roots.find(TargetRoot::Launcher);
  if (launcher == roots.end()) return issues;
  const std::string folder = launcher->second.path.string();
  const GameInstallRecord record = deploy_record_of(install);

  for (const StoredVersion& version : enabled) {
    std::vector<DeployTarget> outside;  // not planned, not held by the deployment
    std::vector<DeployTarget> restored;  // held, but taking it out would put back a kept original
    for (const std::string& entry : version.manifest.launcher_conflicts) {
      // An entry that is no plain relative path names nothing in the launcher folder.
      if (!manifest::check_relative_path(entry)) continue;
      const DeployTarget target = deploy_target_of(FoldedText(TargetRoot::Launcher, entry));
      if (auto file = planned.find(target); file != planned.end()) {
        const auto* package = std::get_if<PlanPackageOrigin>(&file->second.origin);
        if (package && package->mod_ref() == version.mod_ref) continue;
        // The issue names both mods; a generated file belongs to none.
        std::vector<manifest::RefParts> mods{version.mod_ref};
        if (package) mods.push_back(package->mod_ref());
        issues.push_back(launcher_issue(
            fmt::format("{} can't be used together with {}: both would be loaded from `{}` in {}. Disable one of them.",
                        version.manifest.name, file_origin_text(planned_file_origin(file->second)), entry, folder),
            std::move(mods), nullptr, IssueCode::LauncherConflict));
        continue;
      }
      if (deployment.files.contains(target)) {
        if (std::ranges::any_of(deployment.backups, [&](const BackupEntry& b) { return b.target == target; })) {
          restored.push_back(target);
        }
        continue;
      }
      outside.push_back(target);
    }

    std::vector<DeployTarget> foreign;
    if (!outside.empty()) {
      auto existing = deploy.existing_originals(record, root_folders(roots), outside);
      if (!existing) return std::unexpected(existing.error());
      foreign = std::move(*existing);
    }
    foreign.insert(foreign.end(), restored.begin(), restored.end());
    for (const DeployTarget& target : foreign) {
      issues.push_back(launcher_issue(
          fmt::format("{} can't be used while `{}` is in {}: that file was not installed by Quorvel (an earlier manual "
                      "install?) and would be loaded as well. Remove or move it, then try again. Quorvel never deletes "
                      "files it didn't deploy.",
                      version.manifest.name, target.path, folder),
          {version.mod_ref}, &target, IssueCode::LauncherConflict));
    }
  }
  return issues;
}

CoreResult<std::vector<DeployPlanIssue>> shared_launcher_root_issues(const CorePorts& ports, const std::string& install_id,
                                                                     const gsd::EvaluatedRoots& roots) {
  std::vector<DeployPlanIssue> issues;
  const auto launcher = roots.find(TargetRoot::Launcher);
  if (launcher == roots.end()) return issues;
  const std::filesystem::path& folder = launcher->second.path;

  auto installs = ports.repo->list_installs();
  if (!installs) return std::unexpected(installs.error());
  for (const StoredInstall& other : *installs) {
    if (other.id == install_id) continue;
    const auto other_folder = launcher_root_of_install(*ports.gsd, other);
    // As one folder, not only as one path text: a link or a bind mount gives the launcher folder
    // another name on Linux, and its libraries are loaded for both installs all the same.
    if (!other_folder || !same_folder(*other_folder, folder)) continue;
    auto deployed = ports.deploy->deployed_files(deploy_record_of(other));
    if (!deployed) {
      platform::log_warn(kLauncherFolderChecksLog, "could not read the journal of another install",
                         {{"install", other.id}, {"error", deployed.error().message()}});
      continue;
    }
    const bool has_files = std::ranges::any_of(
        deployed->files, [](const auto& file) { return file.first.root == TargetRoot::Launcher; });
    if (!has_files) continue;
    issues.push_back(DeployPlanIssue{
        fmt::format("{} is loaded for every game its launcher starts, and the game install in {} has mods deployed "
                    "there. Remove them first (Play clean for that install), then deploy here.",
                    folder.string(), other.root.string()),
        {}, std::nullopt, IssueSeverity::Error, IssueCode::LauncherRootShared});
  }
  return issues;
}

}  // namespace qv::core
