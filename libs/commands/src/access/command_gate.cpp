#include "qv/commands/access/command_gate.hpp"

#include <utility>

#include "qv/commands/access/call_scopes.hpp"

namespace qv::commands {

void route_gated_page_call(const CommandAuthority& authority, std::string_view window_label, const CallOrigin& origin,
                           const Dispatcher& dispatcher, const PluginHandler& plugins, CommandCall call) {
  auto allowed = check_command_access(authority, call.name, window_label, origin);
  if (!allowed) {
    call.reply(CommandReply::failure_text(std::move(allowed.error())));
    return;
  }
  call.scopes = authority.call_scopes(call.name, *allowed);
  route_page_call(dispatcher, plugins, std::move(call));
}

}  // namespace qv::commands
