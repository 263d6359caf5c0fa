#include "qv/shell_core/automation_switch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell_core {
namespace {

TEST(AutomationSwitch, TakesBothTheArgumentAndTheEnvironmentOnlyInABuildWithTheMode) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    AutomationSwitch expected;           // in a build with the automation mode
    AutomationSwitch expected_without;   // in one without it
  };
  constexpr auto off = AutomationSwitch::off;
  constexpr auto on = AutomationSwitch::on;
  constexpr auto refused = AutomationSwitch::refused;
  constexpr auto not_built = AutomationSwitch::not_built;
  const std::vector<Case> cases = {
      {{"quorvel"}, std::nullopt, off, off},
      {{"quorvel", "--demo"}, std::nullopt, off, off},
      {{"quorvel", "--automation", "--demo"}, "1", on, not_built},
      {{"quorvel", "--demo", "--automation"}, "1", on, not_built},
      // Either one alone is refused.
      {{"quorvel", "--automation"}, std::nullopt, refused, not_built},
      {{"quorvel"}, "1", refused, not_built},
      // Only "1" switches it on.
      {{"quorvel", "--automation"}, "true", refused, not_built},
      {{"quorvel", "--automation"}, "", refused, not_built},
      // The program path is no argument, and the argument is matched exactly.
      {{"--automation"}, "1", refused, not_built},
      {{"quorvel", "--Automation"}, "1", refused, not_built},
      {{"quorvel", "quorvel://mod/--automation"}, "1", refused, not_built},
  };
  for (const auto& c : cases) {
    const auto env = [&c](std::string_view name) -> std::optional<std::string> {
      if (name == kAutomationEnvironment) return c.env;
      return std::nullopt;
    };
    const auto what = (c.args.size() > 1 ? c.args[1] : c.args[0]) + " env " + c.env.value_or("(unset)");
    EXPECT_EQ(automation_switch(c.args, env, true), c.expected) << what;
    EXPECT_EQ(automation_switch(c.args, env, false), c.expected_without) << what;
  }
}

// The program takes every WebKit inspector variable out of its environment, whatever follows the
// prefix, and nothing else.
TEST(AutomationSwitch, RemovesEveryInspectorVariableAndNothingElse) {
  const std::vector<std::string> inspector = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER",
                                              "WEBKIT_INSPECTOR_SOMETHING_NEW"};
  const std::vector<std::string> kept = {"WEBKIT_DISABLE_COMPOSITING_MODE", "QV_WEBKIT_INSPECTOR_SERVER",
                                         "XWEBKIT_INSPECTOR"};
  for (const auto& name : inspector) ::setenv(name.c_str(), "127.0.0.1:9222", 1);
  for (const auto& name : kept) ::setenv(name.c_str(), "1", 1);
  auto removed = remove_inspector_environment();
  std::ranges::sort(removed);
  auto expected = inspector;
  std::ranges::sort(expected);
  EXPECT_EQ(removed, expected);
  for (const auto& name : inspector) EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
  for (const auto& name : kept) {
    EXPECT_NE(std::getenv(name.c_str()), nullptr) << name;
    ::unsetenv(name.c_str());
  }
  // Nothing left to remove.
  EXPECT_TRUE(remove_inspector_environment().empty());
}

}  // namespace
}  // namespace qv::shell_core
