#pragma once
// A change of one install's launch set-up as the page sends it: the method as a package reference
// ("owner/slug") or null for the default start, the program's location or null to forget it, the
// method's option values, and whether the user confirmed the method's definition. Each of the
// first three tells "leave it" (absent) from its other values.
#include <expected>
#include <optional>
#include <string>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core/games/launch_setup_change.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::backend {

struct LaunchChange {
  std::optional<std::optional<std::string>> method;
  std::optional<std::optional<std::string>> program;
  std::optional<manifest::OptionValues> options;
  bool confirmed = false;
};

// Whether the change touches how the game starts: a method or a program, null included. Only
// such a change waits for running jobs; options and a bare confirmation do not.
bool launch_change_touches_start(const LaunchChange& change);

// The change in the core's form: the method read as a package reference once white space around
// it is dropped (VALIDATION "\"…\" is not a launch method." with the text as sent), the program
// trimmed (VALIDATION "Choose the launcher's program file." when nothing is left), the option values
// through reshape_option_values.
std::expected<core::LaunchSetupChange, AppError> launch_change_to_core(const LaunchChange& change);

}  // namespace qv::backend
