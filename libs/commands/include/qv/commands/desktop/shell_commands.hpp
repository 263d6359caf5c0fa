#pragma once
// The commands of the shell and of its plug-ins, which the page calls as
// "plugin:<group>|<command>" once the gate has let the call through. This program serves the few
// that its interface uses (see ShellCommands::handle); every other command of a group the
// shell knows is answered "Command <command> not found", so that no call waits for a reply that
// cannot come. Window work goes through the calling window (CallerWindow), which moves it to the
// window's own thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/commands/command_call.hpp"
#include "qv/commands/access/permission_manifest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

// What the "app" group reports about the running program.
struct ShellFacts {
  std::string name;             // the product name
  std::string version;          // the program's version text
  std::string identifier;       // the reverse-domain application identifier
  std::string toolkit_version;  // the version of the web view the shell runs on
};

struct ShellCommandOptions {
  ShellFacts facts;
  // The permission manifests of the context's command authority, which name the groups the shell
  // knows (each plug-in's manifest and the shell core's "core:<group>" ones); none: no group.
  const ManifestMap* manifests = nullptr;
  // The program's current deep link (the URL text), for "plugin:deep-link|get_current"; none
  // when the program has none.
  std::function<std::optional<std::string>()> current_deep_link;
  // Sends an event to the page, for "plugin:event|emit".
  std::function<void(std::string_view event, const json::JsonValue& payload)> emit;
};

class ShellCommands {
 public:
  explicit ShellCommands(ShellCommandOptions options) : options_(std::move(options)) {}

  // Answers the call and returns true when `group` is a command group of the shell or of one of
  // its plug-ins; returns false (nothing answered: "plugin <group> not found") for any other
  // group. A command of a known group that this program does not serve is refused with
  // "Command <command> not found".
  bool handle(std::string_view group, std::string_view command, CommandCall& call);

  // The listeners the page holds through "plugin:event|listen".
  std::size_t listener_count() const;

 private:
  ShellCommandOptions options_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::string> listeners_;  // id -> event name
  std::uint64_t next_listener_ = 1;
};


// Event names hold letters, digits, "-", "/", ":" and "_" only, at least one of them.
bool is_valid_event_name(std::string_view name);

}  // namespace qv::commands
