#include "qv/core/deploy/deploy_planner.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv/core/deploy/launcher_folder_checks.hpp"
#include "qv/core/deploy/legacy_native_host_check.hpp"
#include "qv/core/deploy/native_plugins.hpp"
#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/core/deploy/requirement_checks.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core {

namespace {

std::vector<std::string> enabled_version_ids(const StoredProfile& profile) {
  std::vector<std::string> ids;
  for (const auto& entry : profile.entries) {
    if (entry.enabled) ids.push_back(entry.version_id);
  }
  return ids;
}

// The first preview after a start at 10,000 mods spent 120-190 ms reading the enabled versions
// and their files, after 140-200 ms on the deployed files and their drift, which need nothing of
// the library. Read ahead beside those, the read at its step takes 10-35 ms, the wait for the
// rest of the read ahead included: the first preview 405-487 ms before, 371-376 ms after
// (bench/library/library_scale_bench.cpp, AfterStart, machine load 7 on 15 cores). The thread is
// joined on every way out; without a thread to spare, nothing is read ahead.
std::optional<std::jthread> read_enabled_versions_ahead(const std::shared_ptr<LibraryRepo>& repo,
                                                        const StoredProfile& profile) {
  try {
    return std::jthread([repo, install_id = profile.install_id, ids = enabled_version_ids(profile)] {
      try {
        repo->read_versions_ahead(install_id, ids, true);
      } catch (const std::exception&) {
        // Read at its step.
      }
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

CoreResult<EnabledVersions> load_enabled_versions(LibraryRepo& repo, const StoredInstall& install,
                                                  const StoredProfile& profile) {
  EnabledVersions out;
  std::vector<const ProfileEntry*> enabled;
  for (const auto& entry : profile.entries) {
    if (entry.enabled) enabled.push_back(&entry);
  }
  const std::vector<std::string> ids = enabled_version_ids(profile);
  // One read for every enabled entry, answering what get_version and list_version_files answer
  // entry by entry, in entry order: a fraction of the time on a large library (figures at
  // LibraryRepo::shared_versions).
  auto records = repo.shared_versions(profile.install_id, ids, true);
  if (!records) return std::unexpected(records.error());
  for (std::size_t i = 0; i < enabled.size(); ++i) {
    const ProfileEntry& entry = *enabled[i];
    auto& record = (*records)[i];
    if (!record.version) {
      DeployPlanIssue issue;
      issue.message =
          fmt::format("The version of {} used by this profile is not installed any more.", entry.mod_ref);
      issue.mods = {entry.mod_ref};
      issue.kind = IssueCode::VersionMissing;
      out.issues.push_back(std::move(issue));
      continue;
    }
    // A version folder read back from library.db that lies outside the staging root would have the
    // deploy link or copy files from anywhere on the disk into the game folder (a hard link sharing
    // its data with the file outside), so such a version is refused here with its folder named. A
    // folder below the staging root as written is left to the engine, which refuses a link on its
    // way and names it; one that neither reads nor resolves as below it was recorded elsewhere.
    if (!is_inside_root_as_written(record.version->staging_path, install.staging_root) &&
        !is_inside_root(record.version->staging_path, install.staging_root)) {
      DeployPlanIssue issue;
      issue.message = fmt::format(
          "The files of {} {} are recorded outside the library folder ({}); uninstall the mod and install it again.",
          entry.mod_ref, record.version->version.to_string(), core_types::path_to_string_lossy(record.version->staging_path));
      issue.mods = {entry.mod_ref};
      issue.kind = IssueCode::PathEscape;
      out.issues.push_back(std::move(issue));
      continue;
    }
    out.versions.push_back(EnabledVersion{std::move(record.version), std::move(record.files), entry.options});
  }
  return out;
}

std::vector<VersionView> enabled_version_views(std::span<const EnabledVersion> versions) {
  std::vector<VersionView> views;
  views.reserve(versions.size());
  for (const auto& v : versions) views.push_back(VersionView{v.version.get(), v.files.get(), &v.options, v.version, v.files});
  return views;
}

CoreResult<std::vector<DeployPlanIssue>> revoked_version_issues(LibraryRepo& repo,
                                                                const std::optional<StoredRevocations>& stored,
                                                                std::span<const EnabledVersion> versions) {
  if (!stored) return std::vector<DeployPlanIssue>{};
  std::vector<RevocableVersion> revocable;
  revocable.reserve(versions.size());
  for (const auto& v : versions) {
    // The issue names the mod by its display name, the one the library shows (it follows the
    // highest installed version), not by the manifest of the version deployed, which may be an
    // older one. The mod is read only for a version that is revoked.
    std::string name = v.version->manifest.name;
    if (select_revocation(*stored, revocable_version(*v.version, {}))) {
      auto mod = repo.find_mod(v.version->install_id, v.version->mod_ref);
      if (!mod) return std::unexpected(mod.error());
      if (*mod) name = (*mod)->name;
    }
    revocable.push_back(revocable_version(*v.version, std::move(name)));
  }
  return revoked_version_issue(stored, revocable);
}

std::vector<DeployPlanIssue> loader_requirement_issues(std::span<const EnabledVersion> versions,
                                                       const StoredInstall& install) {
  std::vector<DeployPlanIssue> issues;
  for (const auto& v : versions) {
    const auto& manifest = v.version->manifest;
    for (const auto& dependency : manifest.dependencies) {
      if (dependency.optional || dependency.id.kind != manifest::DependencyKind::Launcher) continue;
      const std::string& capability = dependency.id.name;
      std::string message;
      if (!install.launch) {
        message = fmt::format(
            "{} needs a mod loader that provides `launcher:{}`. Install one from Browse, then choose it for this game "
            "install in Settings \u203a Game installs.",
            manifest.name, capability);
      } else {
        const auto& method = install.launch->definition;
        const bool provided =
            std::find(method.provides.begin(), method.provides.end(), capability) != method.provides.end();
        if (!provided) {
          message = fmt::format(
              "{} needs a mod loader that provides `launcher:{}`, which {} doesn't. Choose another mod loader or "
              "disable the mod.",
              manifest.name, capability, method.name);
        } else if (!manifest::requirement_matches(dependency.version, method.version)) {
          message = fmt::format("{} needs `launcher:{}` in version {}, but {} is version {}.", manifest.name,
                                capability, dependency.version.text, method.name, method.version.to_string());
        }
      }
      if (message.empty()) continue;
      DeployPlanIssue issue;
      issue.message = std::move(message);
      issue.mods = {v.version->mod_ref};
      issue.kind = IssueCode::LaunchMethodRequired;
      issues.push_back(std::move(issue));
    }
  }
  return issues;
}

LinkMethods effective_link_methods(VolumeProbe& volumes, const StoredInstall& install, const RootFolders& roots) {
  const auto staging = volumes.probe(install.staging_root);
  const DeployPreference preference = install.method_preference;
  LinkMethods methods;
  for (const auto& [root, folder] : roots) {
    const auto probed = volumes.probe(folder);
    DeployMethod method = DeployMethod::Copy;
    if (staging && probed) {
      if (staging->volume != probed->volume) {
        if (preference == DeployPreference::Symlink && probed->symlink) method = DeployMethod::Symlink;
      } else if (preference == DeployPreference::Auto || preference == DeployPreference::Hardlink) {
        if (probed->hardlink) method = DeployMethod::Hardlink;
      } else if (preference == DeployPreference::Symlink) {
        if (probed->symlink) {
          method = DeployMethod::Symlink;
        } else if (probed->hardlink) {
          method = DeployMethod::Hardlink;
        }
      }
    }
    methods.emplace(root, method);
  }
  return methods;
}

std::vector<DeployTarget> new_deploy_targets(const PlannedFiles& planned, const DeployedState& current) {
  // Both are ordered by target: one walk beside the other, rather than a search for each file.
  std::vector<DeployTarget> targets;
  auto deployed = current.files.begin();
  for (const auto& [target, file] : planned) {
    while (deployed != current.files.end() && deployed->first < target) ++deployed;
    if (deployed == current.files.end() || target < deployed->first) targets.push_back(target);
  }
  return targets;
}

namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

CoreResult<DeploymentPlan> plan_deployment(const CorePorts& ports, const StoredInstall& install,
                                           const std::optional<StoredProfile>& profile, PlanOpsKept kept,
                                           VersionReads reads) {
  std::optional<std::jthread> ahead;
  if (profile && reads == VersionReads::AlsoAhead) ahead = read_enabled_versions_ahead(ports.repo, *profile);
  auto view = ports.gsd->definition_for(kManagedGameId);
  if (!view) return std::unexpected(view.error());
  std::optional<std::vector<std::uint32_t>> build;
  if (install.build_version) build = install.build_version->components();
  const gsd::model::Gsd definition = gsd::model::resolve_definition_for_build(*view, build);
  auto evaluated = ports.gsd->evaluate_install(definition, install_location(install));
  if (!evaluated) return std::unexpected(evaluated.error());
  RootFolders roots = root_folders(*evaluated);

  const GameInstallRecord record = deploy_record_of(install);
  auto current = ports.deploy->deployed_files(record);
  if (!current) return std::unexpected(current.error());
  // The drift of the deployed files tells how a wanted file is placed again, and, with or without
  // a profile, which deployed file the player changed: that one stays where it is, and the preview
  // counts it so rather than as a removal.
  auto found_states = ports.deploy->drift(record);
  if (!found_states) return std::unexpected(found_states.error());
  std::vector<DriftFinding> states = std::move(*found_states);

  CollectedFiles collected;
  std::vector<DeployPlanIssue> issues;
  EnabledVersions enabled;
  std::set<TargetRoot> used_roots;
  if (profile) {
    ahead.reset();  // joined
    auto loaded = load_enabled_versions(*ports.repo, install, *profile);
    if (!loaded) return std::unexpected(loaded.error());
    enabled = std::move(*loaded);
    issues = std::move(enabled.issues);
    const auto views = enabled_version_views(enabled.versions);

    auto revocations = load_stored_revocations(*ports.repo);
    if (!revocations) return std::unexpected(revocations.error());
    auto revoked = revoked_version_issues(*ports.repo, *revocations, enabled.versions);
    if (!revoked) return std::unexpected(revoked.error());
    append(issues, std::move(*revoked));

    collected = collect_mod_files(views);
    append(issues, std::move(collected.issues));
    collected.issues.clear();

    // The native registry, when the launch binding loads native plug-ins.
    // The packages' file lists are copied for it only when it is needed.
    if (install.launch && provides_native_abi_v1(install.launch->definition.provides)) {
      std::vector<std::vector<manifest::PackageFile>> package_files;
      std::vector<NativeVersionInput> native_inputs;
      package_files.reserve(enabled.versions.size());
      for (const auto& v : enabled.versions) {
        auto& files = package_files.emplace_back();
        files.reserve(v.files->size());
        for (const auto& f : *v.files) files.push_back(manifest::PackageFile{f.path});
      }
      for (std::size_t i = 0; i < enabled.versions.size(); ++i) {
        native_inputs.push_back(NativeVersionInput{enabled.versions[i].version.get(), &enabled.versions[i].options,
                                                   package_files[i]});
      }
      const std::set<DeployTarget> contested = conflict_targets(collected.conflicts);
      NativeRegistryStep step =
          plan_native_registry(install, profile->id, native_inputs, NativePlanInput{&collected.planned, &contested});
      if (step.issue) issues.push_back(std::move(*step.issue));
      if (step.file) {
        const DeployTarget target = native_registry_target();
        if (auto taken = collected.planned.find(target); taken != collected.planned.end()) {
          DeployPlanIssue issue;
          issue.message = "A package claims the app-owned native registry";
          issue.target = FoldedText(taken->first.root, taken->first.path);
          issue.kind = IssueCode::NativeRegistryInvalid;
          issues.push_back(std::move(issue));
        } else {
          const std::uint64_t size = step.file->bytes.size();
          collected.planned.emplace(target, PlannedFile{std::move(*step.file), size, std::nullopt});
        }
      }
    }

    used_roots = planned_roots(collected.planned);
    append(issues, solver::solve_requirements(views, install, definition, used_roots));
    append(issues, loader_requirement_issues(enabled.versions, install));

    // The launcher checks read the versions only where the install has a launcher folder.
    std::vector<StoredVersion> versions;
    if (evaluated->contains(TargetRoot::Launcher)) {
      versions.reserve(enabled.versions.size());
      for (const auto& v : enabled.versions) versions.push_back(*v.version);
    }
    auto launcher = launcher_conflict_issues(*ports.deploy, install, *evaluated, *current, collected.planned, versions);
    if (!launcher) return std::unexpected(launcher.error());
    append(issues, std::move(*launcher));

    if (install.launch && provides_native_abi_v1(install.launch->definition.provides)) {
      auto legacy = legacy_native_host_issues(*ports.deploy, install, *evaluated, *current, collected.planned);
      if (!legacy) return std::unexpected(legacy.error());
      append(issues, std::move(*legacy));
    }
    if (used_roots.contains(TargetRoot::Launcher)) {
      auto shared = shared_launcher_root_issues(ports, install.id, *evaluated);
      if (!shared) return std::unexpected(shared.error());
      append(issues, std::move(*shared));
    }
    // The versions' file rows are not read again: the planned files hold what they need of them.
    enabled = EnabledVersions{};
  }

  std::set<DeployTarget> existing;
  {
    // Targets in a root the install does not define can't be looked up: the deploy interface refuses
    // the whole list for one of them, which would end the planning, while the plan builder reports
    // such files with a rootUndefined issue. They are left out of the look-up, so the plan says it.
    auto fresh = new_deploy_targets(collected.planned, *current);
    std::erase_if(fresh, [&](const DeployTarget& target) { return !roots.contains(target.root); });
    if (!fresh.empty()) {
      auto found = ports.deploy->existing_originals(record, roots, fresh);
      if (!found) return std::unexpected(found.error());
      existing.insert(found->begin(), found->end());
    }
  }
  LinkMethods methods = effective_link_methods(*ports.volumes, install, roots);
  if (profile) append(issues, deploy_method_issues(install.method_preference, methods, used_roots));

  PlanBuildInput input;
  input.plan_id = ports.ids->new_id();
  input.install_id = install.id;
  input.collected = std::move(collected);
  input.issues = std::move(issues);
  if (profile) input.profile_id = profile->id;
  input.current = &*current;
  input.roots = std::move(roots);
  input.link_methods = std::move(methods);
  input.existing = std::move(existing);
  input.states = std::move(states);
  DeploymentPlan plan = build_deployment_plan(std::move(input));
  // The plan holds what it needs of the deployed files; the state read for it goes before the
  // preflight plans the engine's operations beside it (for a large install, each is a copy of
  // every deployed file).
  { [[maybe_unused]] const DeployedState released = std::move(*current); }
  // The engine's preflight and apply take the plan's files from here; the plan keeps no copy.
  auto checked = std::make_shared<CorePlan>(take_core_plan(plan));
  // A deploy reads no more of its operations than the engine's plan holds of them (their kinds and
  // methods, one change each): they go before the preflight plans the engine's operations beside
  // the plan's files. Kept through it, the deploy job of 100,000 files grew its peak resident
  // memory by 126.5 MiB on the disk and 119.4 on tmpfs, let go of, by 123.5 and 112.3
  // (deploy_road_bench, one run after the other, load 6-7): the preflight's peak no longer stands
  // highest.
  if (kept == PlanOpsKept::Counted) plan.ops = std::vector<PlanOp>{};
  // The engine's preflight plans the operations of the plan's files and looks at them a slice at a
  // time where it can (figures at EngineDeployPort::preflight), and its apply plans them all again
  // before the plan goes. At 100,000 files the first deploy after a start grows its resident memory
  // by 74 MiB as the plan is made (its files 28 MiB, the versions' file rows the library keeps 10),
  // by 4 more through the preflight, to 100 as the apply plans the operations and to 109 at the end
  // of its run (tmpfs, resident memory read at each step).
  plan.preflight = ports.deploy->preflight(*checked, record);
  plan.checked = std::move(checked);
  return plan;
}

}  // namespace qv::core
