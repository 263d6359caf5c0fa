#pragma once
// How a game install is started with mods: its bound launch method with the program, what blocks
// a start, a newer library version of the method, and the check right before a modded start that
// the method's bootstrap is the verified file the deployment placed.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/game/launch_types.hpp"

namespace qv::core {

using namespace qv::core_types;

struct LaunchSetup {
  std::string install_id;
  std::optional<LaunchMethod> method;
  std::optional<std::string> program;
  std::vector<game::LaunchIssue> issues;
  bool ready = false;
  bool direct_launch = true;
  std::optional<std::string> launcher_root;
  std::optional<LaunchMethod> update;
  bool operator==(const LaunchSetup&) const = default;
};

// What blocks a modded start of the install, in a fixed order; failures of the services asked
// only leave out the issues they would have raised. Play, which refuses a start on the first of
// them, calls them the launch set-up's blockers, `launch_setup_blockers`.
std::vector<game::LaunchIssue> launch_issues_for_install(const CorePorts& ports, const StoredInstall& install);

// Whether the install's game build can be started without a launch method: the build's entry in
// the definition says so, or the definition port's failure answer when it carries the flag; an
// unknown build, one the definition doesn't list, or any other failure allows it.
bool direct_launch_for_install(const CorePorts& ports, const StoredInstall& install);

// The launch setup; fails only when the library's launch methods can't be listed. The launch
// set-up command calls it `describe_launch_setup`.
CoreResult<LaunchSetup> launch_setup_for_install(const CorePorts& ports, const StoredInstall& install);

// Whether a finding of the deployment's check lies at the target's root and path: the file there,
// or the staged copy it was placed from, is missing or was changed since it was deployed.
bool any_launch_file_at_target(std::span<const DriftFinding> findings, const DeployTarget& target);

// Right before a modded start: the bound method's bootstrap must be a verified package file of this
// install's deployment, unchanged since it was deployed. Conflict otherwise; a clean start, an
// install without a binding or a method without a bootstrap pass at once.
CoreResult<void> verify_launch_bootstrap(const CorePorts& ports, const StoredInstall& install, bool clean,
                                         const DeployedState& deployment);

}  // namespace qv::core
