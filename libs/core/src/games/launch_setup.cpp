#include "qv/core/games/launch_setup.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <variant>

#include "qv/core/deploy/launcher_folder_checks.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/game/identify.hpp"
#include "qv/game/manifest_launch_rules.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/launch/launch_command.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

using game::LaunchIssue;
using game::LaunchIssueCode;

// The install's game build is known (known_game_build), and so something to check a launch method or
// a direct start against.
bool build_known(const StoredInstall& install) { return known_game_build(install).has_value(); }

// What the definition says of starting the install's known build without a launch method: the
// "directLaunch" of its entry for that build (trailing zero parts ignored), or, when the definition
// can't be had, the flag its failure answer carries. None when nothing says.
std::optional<bool> stated_direct_launch(const CorePorts& ports, const StoredInstall& install) {
  if (!build_known(install)) return std::nullopt;
  const std::vector<std::uint32_t>& build = install.build_version->components();
  auto view = ports.gsd->definition_for(kManagedGameId);
  if (!view) return ports.gsd->direct_launch_after_failure(kManagedGameId, build);
  for (const auto& entry : view->builds) {
    if (build_parts_equal(entry.version, build)) return entry.direct_launch;
  }
  return std::nullopt;
}

}  // namespace

bool direct_launch_for_install(const CorePorts& ports, const StoredInstall& install) {
  return stated_direct_launch(ports, install).value_or(true);
}

std::vector<LaunchIssue> launch_issues_for_install(const CorePorts& ports, const StoredInstall& install) {
  std::vector<LaunchIssue> issues;
  if (!install.launch) {
    if (!direct_launch_for_install(ports, install)) {
      issues.push_back({"This game build can't be started on its own. Install a mod loader from Browse, then choose it "
                        "in Settings › Game installs.",
                        LaunchIssueCode::MethodRequired});
    }
    return issues;
  }
  const LaunchBinding& binding = *install.launch;
  const manifest::ManifestLaunchMethod& method = binding.definition;
  const std::string version = method.version.to_string();

  if (build_known(install) && !method.builds.matches(*install.build_version)) {
    issues.push_back({fmt::format("{} {} doesn't list game build {}. Choose another mod loader or update this one in "
                                  "Settings › Game installs.",
                                  method.name, version, install.build_version->to_string()),
                      LaunchIssueCode::BuildUnsupported});
  }

  auto versions = ports.repo->list_versions(install.id, method.id);
  if (versions) {
    const bool revoked = std::ranges::any_of(*versions, [&](const StoredVersion& v) {
      return v.version == method.version && version_revoked(*ports.repo, v);
    });
    if (revoked) {
      issues.push_back({fmt::format("{} {} was revoked by Quorvel and can't be used to start the game. Choose another "
                                    "mod loader in Settings › Game installs.",
                                    method.name, version),
                        LaunchIssueCode::Revoked});
    }
  }

  if (!binding.program) {
    issues.push_back({fmt::format("Quorvel doesn't know where {} is installed. Locate {} in Settings › Game installs.",
                                  method.name, fmt::join(method.launch.program.file_names, " or ")),
                      LaunchIssueCode::ProgramMissing});
  }

  for (auto& issue : ports.game->launch_issues(install)) issues.push_back(std::move(issue));

  const std::vector<std::uint8_t> statuses = ports.game->evaluate_launch_checks(install, method, binding.program);
  const game::LaunchBinding checked =
      game::make_launch_binding(method.name, method.provides, method.launch, method.options, {}, std::nullopt);
  for (auto& issue : game::format_flagged_items(checked, statuses)) issues.push_back(std::move(issue));
  return issues;
}

CoreResult<LaunchSetup> launch_setup_for_install(const CorePorts& ports, const StoredInstall& install) {
  LaunchSetup setup;
  setup.install_id = install.id;
  setup.issues = launch_issues_for_install(ports, install);
  setup.ready = setup.issues.empty();
  if (install.launch) {
    const manifest::ManifestLaunchMethod& bound = install.launch->definition;
    auto candidates = launch_method_candidates(ports, install);
    if (!candidates) return std::unexpected(candidates.error());
    for (const auto& candidate : *candidates) {
      if (candidate.id == bound.id && !loader_definition_eq(candidate, bound) && !(candidate.version < bound.version)) {
        setup.update = launch_method_view(ports, install, candidate);
        break;
      }
    }
    setup.method = launch_method_view(ports, install, bound);
    if (install.launch->program) setup.program = platform::utf8_lossy(*install.launch->program);
  }
  setup.direct_launch = direct_launch_for_install(ports, install);
  if (auto root = launcher_root_of_install(*ports.gsd, install)) setup.launcher_root = platform::utf8_lossy(root->string());
  return setup;
}

bool any_launch_file_at_target(std::span<const DriftFinding> findings, const DeployTarget& target) {
  return std::ranges::any_of(findings, [&](const DriftFinding& f) { return f.target == target; });
}

CoreResult<void> verify_launch_bootstrap(const CorePorts& ports, const StoredInstall& install, bool clean,
                                         const DeployedState& deployment) {
  if (clean || !install.launch || !install.launch->definition.launch.bootstrap) return {};
  const manifest::InstallTarget& executable = install.launch->definition.launch.bootstrap->executable;
  if (auto refusal = manifest::check_bootstrap_executable(executable)) return std::unexpected(CoreError::conflict(*refusal));

  const std::string path = executable.path.value_or("");
  const DeployTarget target{TargetRoot::Game, path, manifest::lowercase_path_key(path)};
  const std::string written = fmt::format("{}:/{}", manifest::install_root_name(executable.root), path);

  const auto file = deployment.install_id == install.id ? deployment.files.find(target) : deployment.files.end();
  // Verified: a package file deployed with its SHA-256. The deploy engine's record of a deployed
  // file carries no verified flag of its own, only the digest its journal holds.
  const bool verified = file != deployment.files.end() &&
                        std::holds_alternative<DeployedPackageOrigin>(file->second.origin) &&
                        file->second.sha256.has_value();
  if (!verified) {
    return std::unexpected(CoreError::conflict(
        fmt::format("The launch bootstrap at {} is not a verified package file in this deployment. Enable or reinstall "
                    "its support dependency, then press Play again.",
                    written)));
  }
  const std::string changed = fmt::format(
      "The launch bootstrap at {} is missing or changed since deployment. Reinstall its support dependency, then "
      "press Play again.",
      written);
  auto drift = ports.deploy->drift(deploy_record_of(install));
  if (!drift) return std::unexpected(drift.error());
  if (any_launch_file_at_target(*drift, target)) {
    return std::unexpected(CoreError::conflict(changed));
  }
  // The deployment's check takes a file whose size and modification time are as deployed for
  // unchanged, and file times advance in clock ticks: a same-size edit right after the deploy (in
  // place through a hard link, or as a new file) passes it, and the game would start a program
  // that is not the verified one. The bytes on disk are compared with the verified digest too.
  auto on_disk = game::sha256_file(install.root / path);
  if (!on_disk || on_disk->first != *file->second.sha256) return std::unexpected(CoreError::conflict(changed));
  return {};
}

}  // namespace qv::core
