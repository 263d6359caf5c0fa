#pragma once
// Every page call passes the access table of the context's authority before it reaches the
// dispatcher or a plug-in.
#include <string_view>

#include "qv/commands/access/command_access.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// Refuses a call the window may not make with "Command <key> not allowed by ACL" (before the
// command group is looked at); routes every other call as route_page_call does.
void route_gated_page_call(const CommandAuthority& authority, std::string_view window_label, const CallOrigin& origin,
                           const Dispatcher& dispatcher, const PluginHandler& plugins, CommandCall call);

}  // namespace qv::commands
