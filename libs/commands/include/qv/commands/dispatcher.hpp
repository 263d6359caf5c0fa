#pragma once
// The one handler of the page's command calls: finds the command by its exact name and runs it as
// a task of its own, off the calling thread. The table is fixed before the first call.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <asio/any_io_executor.hpp>

#include "qv/commands/command_call.hpp"

namespace qv::commands {

class CommandTable {
 public:
  using Entry = std::variant<CommandBody, AsyncCommandBody>;

  // Adds or replaces a command.
  CommandTable& add(std::string name, CommandBody body);
  CommandTable& add_async(std::string name, AsyncCommandBody body);
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return bodies_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> bodies_;
};

class Dispatcher {
 public:
  // Starts a task; never runs it on the calling thread's stack before returning.
  using Spawn = std::function<void(std::function<void()>)>;

  // Without an executor the table may hold only plain bodies: an awaiting one is answered with
  // INTERNAL.
  Dispatcher(CommandTable table, Spawn spawn)
      : table_(std::move(table)), spawn_(std::move(spawn)) {}
  // Plain bodies are posted to the executor, awaiting ones run on it as coroutines.
  Dispatcher(CommandTable table, asio::any_io_executor executor);

  // False when no command has the name (byte for byte): the call is left unanswered for the shell
  // to refuse. Otherwise the call moves into a new task, which reads the arguments, runs the body
  // and sends exactly one reply (an exception out of a body becomes INTERNAL).
  bool dispatch_command(CommandCall call) const;

 private:
  CommandTable table_;
  Spawn spawn_;
  asio::any_io_executor executor_;
};

// What the shell does with every call of the page: "plugin:<group>|<command>" goes to the plug-in
// handler (`plugins`, which answers false for a group it does not have: "plugin {} not found"),
// everything else to the dispatcher ("Command {} not found" when it has no such command).
using PluginHandler = std::function<bool(std::string_view group, std::string_view command, CommandCall& call)>;
void route_page_call(const Dispatcher& dispatcher, const PluginHandler& plugins, CommandCall call);

}  // namespace qv::commands
