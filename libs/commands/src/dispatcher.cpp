#include "qv/commands/dispatcher.hpp"

#include <fmt/format.h>

#include <memory>

namespace qv::commands {

std::expected<const json::Value*, ArgsError> ArgReader::lookup(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(args_)) {
    return std::unexpected(invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                                    "bytes payload",
                                                    command_, key)));
  }
  // A value that is not an object reads as an object without keys.
  const json::Value* value = std::get<json::Value>(args_).find(key);
  if (!value || value->is_null()) return nullptr;
  return value;
}

ArgsError ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

CommandTable& CommandTable::add(std::string name, CommandBody body) {
  bodies_.insert_or_assign(std::move(name), std::move(body));
  return *this;
}

const CommandBody* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

bool Dispatcher::dispatch(CommandCall call) const {
  const CommandBody* body = table_.find(call.name);
  if (!body) return false;
  auto task = [body, call = std::make_shared<CommandCall>(std::move(call))] {
    CommandInput input{ArgReader(call->name, call->args), call->window};
    auto outcome = (*body)(input);
    if (!outcome) {
      call->reply(CommandReply::failure_text(std::move(outcome.error().text)));
    } else if (!*outcome) {
      call->reply(CommandReply::failure(outcome->error()));
    } else {
      call->reply(CommandReply::success(std::move(**outcome)));
    }
  };
  spawn_(std::move(task));
  return true;
}

void route_page_call(const Dispatcher& dispatcher, const PluginHandler& plugins, CommandCall call) {
  std::string_view name = call.name;
  if (name.starts_with("plugin:")) {
    auto rest = name.substr(7);
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto group = std::string(rest.substr(0, bar));
      auto command = std::string(rest.substr(bar + 1));
      if (!plugins || !plugins(group, command, call)) {
        call.reply(CommandReply::failure_text(fmt::format("plugin {} not found", group)));
      }
      return;
    }
  }
  auto reply = call.reply;
  auto sent = call.name;
  if (!dispatcher.dispatch(std::move(call))) reply(CommandReply::failure_text(fmt::format("Command {} not found", sent)));
}

void add_window_commands(CommandTable& table) {
  auto window_command = [](void (CallerWindow::*action)()) {
    return [action](const CommandInput& in) -> std::expected<CommandResult, ArgsError> {
      if (in.window) ((*in.window).*action)();
      return CommandResult(json::Value(nullptr));
    };
  };
  table.add("window_minimize", window_command(&CallerWindow::minimize));
  table.add("window_toggle_maximize", window_command(&CallerWindow::toggle_maximize));
  table.add("window_close", window_command(&CallerWindow::close));
}

}  // namespace qv::commands
