#include "qv/shell_core/automation_switch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell_core {
namespace {

TEST(AutomationSwitch, TakesBothTheArgumentAndTheEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    AutomationSwitch expected;
  };
  const std::vector<Case> cases = {
      {{"quorvel"}, std::nullopt, AutomationSwitch::off},
      {{"quorvel", "--demo"}, std::nullopt, AutomationSwitch::off},
      {{"quorvel", "--automation", "--demo"}, "1", AutomationSwitch::on},
      {{"quorvel", "--demo", "--automation"}, "1", AutomationSwitch::on},
      // Either one alone is refused.
      {{"quorvel", "--automation"}, std::nullopt, AutomationSwitch::refused},
      {{"quorvel"}, "1", AutomationSwitch::refused},
      // Only "1" switches it on.
      {{"quorvel", "--automation"}, "true", AutomationSwitch::refused},
      {{"quorvel", "--automation"}, "", AutomationSwitch::refused},
      // The program path is no argument, and the argument is matched exactly.
      {{"--automation"}, "1", AutomationSwitch::refused},
      {{"quorvel", "--Automation"}, "1", AutomationSwitch::refused},
      {{"quorvel", "quorvel://mod/--automation"}, "1", AutomationSwitch::refused},
  };
  for (const auto& c : cases) {
    const auto env = [&c](std::string_view name) -> std::optional<std::string> {
      if (name == kAutomationEnvironment) return c.env;
      return std::nullopt;
    };
    EXPECT_EQ(automation_switch(c.args, env), c.expected)
        << (c.args.size() > 1 ? c.args[1] : c.args[0]) << " env " << c.env.value_or("(unset)");
  }
}

}  // namespace
}  // namespace qv::shell_core
