#include "qv/core/deploy/deployment_plan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/core_types/deploy/native_registry_names.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

DeployPlanIssue plan_issue(std::string message, std::vector<manifest::RefParts> mods,
                           const std::optional<DeployTarget>& target, IssueSeverity severity, IssueCode kind) {
  DeployPlanIssue issue;
  issue.message = std::move(message);
  issue.mods = std::move(mods);
  if (target) issue.target = FoldedText(target->root, target->path);
  issue.severity = severity;
  issue.kind = kind;
  return issue;
}

bool valid_generated_file(const DeployTarget& target, const PlanGeneratedOrigin& file) {
  if (file.key != kNativeRegistryFileKey || file.bytes.size() > kNativeRegistryMaxBytes) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  const auto digest = platform::sha256(bytes);
  if (!std::equal(digest.begin(), digest.end(), file.sha256.begin(), file.sha256.end())) return false;
  const DeployTarget expected = native_registry_target();
  return target.root == expected.root && target.key == expected.key;
}

std::uint64_t copied_size(const PlannedFile& file) {
  if (const auto* generated = std::get_if<PlanGeneratedOrigin>(&file.origin)) return generated->bytes.size();
  return file.size;
}

std::string root_undefined_message(TargetRoot root) {
  if (root == TargetRoot::Launcher) {
    return "Some enabled mods install files into the mod loader's module folder (`launcher:`), but this game install "
           "has no mod loader that defines one, or its program was not located yet. Check the mod loader in Settings "
           "\u203a Game installs.";
  }
  return fmt::format("This game build has no `{}` folder defined, so files for it can't be deployed.",
                     target_root_name(root));
}

}  // namespace

DeployMethod planned_link_method(const PlannedFile& file, TargetRoot root, const LinkMethods& methods) {
  if (std::holds_alternative<PlanGeneratedOrigin>(file.origin)) return DeployMethod::Copy;
  auto found = methods.find(root);
  return found == methods.end() ? DeployMethod::Copy : found->second;
}

DeploymentPlan build_deployment_plan(PlanBuildInput input) {
  static const DeployedState kNothingDeployed;
  const DeployedState& current = input.current ? *input.current : kNothingDeployed;
  DeploymentPlan plan;
  plan.plan_id = std::move(input.plan_id);
  plan.install_id = std::move(input.install_id);
  plan.conflicts = std::move(input.collected.conflicts);
  plan.planned = std::move(input.collected.planned);
  plan.issues = std::move(input.issues);
  plan.profile_id = std::move(input.profile_id);
  plan.base_deploy_id = current.deploy_id;
  plan.roots = std::move(input.roots);
  plan.link_methods = std::move(input.link_methods);
  PlanCounts& counts = plan.counts;

  // 1. Generated files.
  for (const auto& [target, file] : plan.planned) {
    const auto* generated = std::get_if<PlanGeneratedOrigin>(&file.origin);
    if (!generated || valid_generated_file(target, *generated)) continue;
    plan.issues.push_back(plan_issue("Invalid generated native registry source/destination", {}, target,
                                     IssueSeverity::Error, IssueCode::PathEscape));
  }

  // 2. The per-file states by target.
  std::map<DeployTarget, DriftKind> states;
  for (const auto& finding : input.states) states.try_emplace(finding.target, finding.kind);
  std::set<DeployTarget> backed_up;
  for (const auto& backup : current.backups) backed_up.insert(backup.target);

  auto place = [&](PlanOpKind kind, const DeployTarget& target, const PlannedFile& file) {
    const DeployMethod method = planned_link_method(file, target.root, plan.link_methods);
    if (method == DeployMethod::Copy) counts.bytes_to_copy += copied_size(file);
    return PlanOp{kind, target, method};
  };

  // 3. Deployed targets.
  std::vector<PlanOp> removals;
  std::vector<PlanOp> replacements;
  // Without planned files every deployed file is removed (and restored where it has a backup): the
  // list is made at its size at once rather than grown, which would hold it twice at the end.
  if (plan.planned.empty()) removals.reserve(current.files.size() + backed_up.size());
  // The deployed files, their states and the planned files are all in target order: each deployed
  // file finds its state and its planned file by a walk beside it, rather than a search of each
  // (in the preview of a deployed 10,000-mod library, 23 ms with the searches, 15 ms so).
  auto next_state = states.begin();
  auto next_planned = plan.planned.begin();
  for (const auto& [target, deployed] : current.files) {
    while (next_state != states.end() && next_state->first < target) ++next_state;
    const bool has_state = next_state != states.end() && next_state->first == target;
    const auto state_at = next_state;
    const bool modified = has_state && state_at->second == DriftKind::TargetModified;
    while (next_planned != plan.planned.end() && next_planned->first < target) ++next_planned;
    const auto planned = next_planned != plan.planned.end() && next_planned->first == target ? next_planned
                                                                                            : plan.planned.end();
    if (planned != plan.planned.end()) {
      const PlannedFile& file = planned->second;
      // A missing staged source stops the deploy only when that very file is still wanted. Another
      // planned file (the winner after the deployed one's mod was removed, or a newer version of
      // it) replaces it below: an issue would name that file, whose staged copy is whole, and no
      // reinstall could clear it, so its deploy would stay blocked.
      if (has_state && state_at->second == DriftKind::SourceMissing && same_planned_file(deployed, file)) {
        std::vector<manifest::RefParts> mods;
        if (const auto* package = std::get_if<PlanPackageOrigin>(&file.origin)) mods.push_back(package->mod_ref());
        plan.issues.push_back(plan_issue(fmt::format("The staged files of {} are missing or were modified. Reinstall "
                                                     "the mod to repair it.",
                                                     file_origin_text(planned_file_origin(file))),
                                         std::move(mods), target, IssueSeverity::Error,
                                         IssueCode::VersionMissing));
        ++counts.unchanged;
        continue;
      }
      if (!has_state && same_planned_file(deployed, file)) {
        const DeployMethod wanted = planned_link_method(file, target.root, plan.link_methods);
        if (deployed.requested.value_or(deployed.method) == wanted) {
          ++counts.unchanged;
          continue;
        }
      }
      if (modified) {
        replacements.push_back(PlanOp{PlanOpKind::Preserve, target, std::nullopt});
        ++counts.preserved;
      }
      replacements.push_back(place(PlanOpKind::Replace, target, file));
      ++counts.replace;
      continue;
    }
    if (backed_up.contains(target)) {
      removals.push_back(PlanOp{PlanOpKind::Remove, target, std::nullopt});
      removals.push_back(PlanOp{PlanOpKind::Restore, target, std::nullopt});
      ++counts.remove;
      ++counts.restored;
    } else if (modified) {
      ++counts.unchanged;  // the user's changed file stays where it is
    } else {
      removals.push_back(PlanOp{PlanOpKind::Remove, target, std::nullopt});
      ++counts.remove;
    }
  }

  // 4. Planned targets the deployment does not hold.
  std::vector<PlanOp> additions;
  if (current.files.empty()) additions.reserve(plan.planned.size());
  auto next_deployed = current.files.begin();
  for (const auto& [target, file] : plan.planned) {
    while (next_deployed != current.files.end() && next_deployed->first < target) ++next_deployed;
    if (next_deployed != current.files.end() && next_deployed->first == target) continue;
    if (input.existing.contains(target)) {
      additions.push_back(PlanOp{PlanOpKind::Preserve, target, std::nullopt});
      ++counts.preserved;
    }
    additions.push_back(place(PlanOpKind::Add, target, file));
    ++counts.add;
  }

  // 5. Roots without a folder.
  for (TargetRoot root : planned_roots(plan.planned)) {
    if (plan.roots.contains(root)) continue;
    plan.issues.push_back(plan_issue(root_undefined_message(root), {}, std::nullopt, IssueSeverity::Error,
                                     IssueCode::RootUndefined));
  }

  // 6. Removes and restores, then preserves and adds, then preserves and replaces.
  // Where nothing is removed, the additions are the list's start as they are.
  if (removals.empty()) {
    plan.ops = std::move(additions);
  } else {
    plan.ops = std::move(removals);
    plan.ops.insert(plan.ops.end(), std::make_move_iterator(additions.begin()), std::make_move_iterator(additions.end()));
  }
  plan.ops.insert(plan.ops.end(), std::make_move_iterator(replacements.begin()),
                  std::make_move_iterator(replacements.end()));
  return plan;
}

DeployIssue to_deploy_issue(const DeployPlanIssue& issue) {
  DeployIssue out;
  out.message = issue.message;
  if (!issue.mods.empty()) out.refs = {issue.mods.front()};
  if (issue.target) out.target = DeployTarget{issue.target->root(), issue.target->text(), issue.target->folded()};
  out.severity = issue.severity;
  out.kind = issue.kind;
  return out;
}

namespace {
// Everything of the core's plan but its files.
CorePlan core_plan_without_files(const DeploymentPlan& plan) {
  CorePlan out;
  out.deploy_id = plan.plan_id;
  out.base_deploy_id = plan.base_deploy_id;
  out.profile = plan.profile_id;
  for (const auto& issue : plan.issues) out.issues.push_back(to_deploy_issue(issue));
  out.roots = plan.roots;
  out.root_methods = plan.link_methods;
  out.changes.reserve(plan.ops.size());
  for (const auto& op : plan.ops) out.changes.push_back(PlanChange{static_cast<std::uint8_t>(op.kind), op.method});
  return out;
}
}  // namespace

CorePlan to_core_plan(const DeploymentPlan& plan) {
  CorePlan out = core_plan_without_files(plan);
  out.files = plan.files();
  return out;
}

CorePlan take_core_plan(DeploymentPlan& plan) {
  CorePlan out = core_plan_without_files(plan);
  out.files = std::move(plan.planned);
  plan.planned.clear();
  return out;
}

std::string method_fallback_text(DeployMethod requested, std::string_view names, std::string_view word) {
#ifdef _WIN32
  return
      requested == DeployMethod::Symlink
          ? fmt::format("Windows doesn't let Quorvel create symlinks, so files in {} are {} instead. Turn on Developer "
                        "Mode (Settings \u203a System \u203a For developers) or run the app as administrator to use "
                        "symlinks.",
                        names, word)
          : fmt::format("Hard links need the library folder on the same drive as the game (NTFS), so files in {} are "
                        "{} instead. Move the library folder to the game's drive to use hard links.",
                        names, word);
#else
  // On Linux only the file systems decide: links fail across file systems or on ones without them.
  return
      requested == DeployMethod::Symlink
          ? fmt::format("The file system of the game or of the library folder doesn't allow symlinks, so files in {} "
                        "are {} instead. Keep both on a Linux file system (such as ext4 or Btrfs) to use symlinks.",
                        names, word)
          : fmt::format("Hard links need the library folder on the same file system as the game, so files in {} are "
                        "{} instead. Move the library folder to the game's file system to use hard links.",
                        names, word);
#endif
}

std::vector<DeployPlanIssue> deploy_method_issues(DeployPreference preference, const LinkMethods& methods,
                                                  const std::set<TargetRoot>& used_roots) {
  DeployMethod requested = DeployMethod::Hardlink;
  if (preference == DeployPreference::Symlink) {
    requested = DeployMethod::Symlink;
  } else if (preference != DeployPreference::Hardlink) {
    return {};
  }
  std::map<DeployMethod, std::vector<std::string>> groups;
  for (TargetRoot root : used_roots) {
    auto found = methods.find(root);
    const DeployMethod effective = found == methods.end() ? DeployMethod::Copy : found->second;
    if (effective != requested) groups[effective].push_back(fmt::format("`{}`", target_root_name(root)));
  }
  std::vector<DeployPlanIssue> issues;
  for (const auto& [method, roots] : groups) {
    const std::string_view word = method == DeployMethod::Hardlink  ? "hard-linked"
                                  : method == DeployMethod::Symlink ? "symlinked"
                                                                    : "copied";
    const std::string names = fmt::format("{}", fmt::join(roots, ", "));
    std::string message = method_fallback_text(requested, names, word);
    issues.push_back(plan_issue(std::move(message), {}, std::nullopt, IssueSeverity::Warning,
                                IssueCode::MethodFallback));
  }
  return issues;
}

}  // namespace qv::core
