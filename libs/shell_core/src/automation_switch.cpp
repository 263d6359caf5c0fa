#include "qv/shell_core/automation_switch.hpp"

#include <algorithm>
#include <cstdlib>

#include "automation_build.hpp"

extern char** environ;

namespace qv::shell_core {

bool automation_built() { return QV_TEST_AUTOMATION != 0; }

AutomationSwitch automation_switch(std::span<const std::string> args, const platform::EnvLookup& env, bool built) {
  // The program path is not an argument.
  const bool argument =
      args.size() > 1 && std::ranges::find(args.subspan(1), std::string(kAutomationArgument)) != args.end();
  const auto value = env(kAutomationEnvironment);
  if (!argument && !value) return AutomationSwitch::off;
  if (!built) return AutomationSwitch::not_built;
  if (argument && value == "1") return AutomationSwitch::on;
  return AutomationSwitch::refused;
}

std::vector<std::string> remove_inspector_environment() {
  // The names first: unsetting one moves the entries behind it.
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.starts_with(kInspectorVariablePrefix)) names.emplace_back(name);
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
  return names;
}

}  // namespace qv::shell_core
