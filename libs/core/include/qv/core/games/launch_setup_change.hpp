#pragma once
// Binding a game install to a launch method, pointing it at the method's program and setting the
// method's options. A launch method starts a program on this computer with arguments its author
// chose, so every new or changed definition needs the user's confirmation.

#include <optional>
#include <string>

#include "qv/core/core_ports.hpp"
#include "qv/core/games/launch_setup.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

using namespace qv::core_types;

// Each part: absent keeps what is stored; an empty inner value removes it.
struct LaunchSetupChange {
  std::optional<std::optional<manifest::RefParts>> method;  // null removes the binding
  std::optional<std::optional<std::string>> program;        // null forgets the program
  std::optional<manifest::OptionValues> options;
  bool confirmed = false;
};

// Checks the change, stores the new binding when it differs and returns the launch setup. All or
// nothing: while the game runs every change is GameRunning, and any refusal stores nothing. The
// launch set-up command calls it `apply_launch_change`.
CoreResult<LaunchSetup> change_launch_setup(const CorePorts& ports, const std::string& install_id,
                                           const LaunchSetupChange& change);

}  // namespace qv::core
