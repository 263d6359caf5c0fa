#pragma once
// Whether this run lets a WebDriver (WebKitWebDriver) drive the window: for end-to-end tests only.
// It takes both the "--automation" argument, which WebKitWebDriver passes to the program it starts,
// and the environment variable "QUORVEL_TEST_AUTOMATION" set to "1"; either one alone is refused,
// so that a normal start, or a link or desktop entry passing the argument, never opens the window
// to remote control.
#include <span>
#include <string>
#include <string_view>

#include "qv/platform/known_folders.hpp"

namespace qv::shell_core {

inline constexpr std::string_view kAutomationArgument = "--automation";
inline constexpr std::string_view kAutomationEnvironment = "QUORVEL_TEST_AUTOMATION";

enum class AutomationSwitch {
  off,      // neither asked for
  on,       // both present: the window accepts a WebDriver session
  refused,  // only one of the two: automation stays off
};

AutomationSwitch automation_switch(std::span<const std::string> args, const platform::EnvLookup& env);

}  // namespace qv::shell_core
