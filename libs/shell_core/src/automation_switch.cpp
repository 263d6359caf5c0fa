#include "qv/shell_core/automation_switch.hpp"

#include <algorithm>

namespace qv::shell_core {

AutomationSwitch automation_switch(std::span<const std::string> args, const platform::EnvLookup& env) {
  // The program path is not an argument.
  const bool argument =
      args.size() > 1 && std::ranges::find(args.subspan(1), std::string(kAutomationArgument)) != args.end();
  const auto value = env(kAutomationEnvironment);
  const bool environment = value && *value == "1";
  if (argument && environment) return AutomationSwitch::on;
  if (argument || value) return AutomationSwitch::refused;
  return AutomationSwitch::off;
}

}  // namespace qv::shell_core
