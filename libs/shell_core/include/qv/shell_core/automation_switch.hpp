#pragma once
// Whether this run lets a WebDriver (WebKitWebDriver) drive the window: for end-to-end tests only.
// Only a build with the automation mode (the build option QV_TEST_AUTOMATION) has the switch. It
// takes both the "--automation" argument, which WebKitWebDriver passes to the program it starts,
// and the environment variable "QUORVEL_TEST_AUTOMATION" set to "1"; either one alone is refused,
// so that a normal start, or a link or desktop entry passing the argument, never opens the window
// to remote control. A build without the mode refuses both together too.
//
// WebKit opens the page's inspector to anyone who reaches a port of this machine when its
// inspector variables are set (WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER), and
// WebKitWebDriver sets the first for every program it starts. Outside automation the program
// removes them from its environment before the toolkit starts.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/system/known_folders.hpp"

namespace qv::shell_core {

inline constexpr std::string_view kAutomationArgument = "--automation";
inline constexpr std::string_view kAutomationEnvironment = "QUORVEL_TEST_AUTOMATION";
// Every WebKit variable whose name starts so configures the remote inspector.
inline constexpr std::string_view kInspectorVariablePrefix = "WEBKIT_INSPECTOR";

enum class AutomationSwitch {
  off,        // neither asked for
  on,         // both present in a build with the mode: the window accepts a WebDriver session
  refused,    // only one of the two: automation stays off
  not_built,  // asked for in a build without the mode: automation stays off
};

// Whether this build has the automation mode at all.
bool automation_built();

// `built` is whether the build has the mode (this build's answer for the program).
AutomationSwitch automation_switch(std::span<const std::string> args, const platform::EnvLookup& env,
                                   bool built = automation_built());

// Removes every WebKit inspector variable from this process's environment and returns the names it
// removed. It changes the process's environment: call it before any other thread runs.
std::vector<std::string> remove_inspector_environment();

}  // namespace qv::shell_core
