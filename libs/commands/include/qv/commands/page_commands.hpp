#pragma once
// Every command the page can call, gathered into the dispatcher's one table in the program's
// order: 140 names, each served by the body of its domain's command module.
#include <functional>

#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_commands.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/desktop/opener.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/settings/maintenance_commands.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::commands {

// What the commands use of the program around them; everything here must outlive the table.
struct PageCommandParts {
  platform::Runtime& runtime;
  DesktopShell& desktop;
  DesktopCommandContext& desktop_context;
  // Asks for the program to start again (the maintenance commands).
  std::function<void()> restart;
  // Opens folders and links for the commands that show one.
  UriLauncher open_uri = system_uri_launcher();
};

CommandTable page_command_table(AppState& state, const PageCommandParts& parts);

}  // namespace qv::commands
