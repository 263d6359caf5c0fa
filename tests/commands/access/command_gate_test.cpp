#include "qv/commands/access/command_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qv/commands/access/call_scopes.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

// A scope entry as the test commands read it: a path, given as a JSON string.
struct ScopedPath {
  std::string path;
};
int scope_conversions = 0;
json::Status read_json(json::Reader& r, ScopedPath& out) {
  ++scope_conversions;
  return json::read(r, out.path);
}

// The scopes a call may read, as text: each command scope "[allowed !denied]", then the global
// scope and the component.
std::string scopes_text(const CallScopes& scopes) {
  auto command = scopes.command<ScopedPath>();
  if (!command) return command.error();
  auto global = scopes.global<ScopedPath>();
  if (!global) return global.error();
  auto list = [](const ScopeValues<ScopedPath>& values) {
    std::string text = "[";
    for (const auto& v : values.allowed) text += (text.size() > 1 ? " " : "") + v.path;
    for (const auto& v : values.denied) text += (text.size() > 1 ? " !" : "!") + v.path;
    return text + "]";
  };
  std::string text;
  for (const auto& scope : *command) text += list(*scope);
  return text + " global" + list(**global) + " " + scopes.component();
}

// The program's authority, as the context makes it.
const CommandAuthority& program_authority() {
  static const CommandAuthority authority =
      CommandAuthority::create(built_in_permission_manifests(), main_window_access_table().value());
  return authority;
}

// Calls through the gate into a dispatcher that knows "mods_list" and "app_info" (both answer the
// scopes they may read) and a plug-in handler that knows nothing; records what each call was
// answered and whether a body or plug-in ran.
struct GatedCalls {
  std::vector<std::function<void()>> tasks;
  int bodies = 0;
  int plugin_calls = 0;
  std::string plugin_scopes;
  const CommandAuthority& authority;
  Dispatcher dispatcher;

  explicit GatedCalls(const CommandAuthority& gate = program_authority())
      : authority(gate), dispatcher(table(), [this](std::function<void()> t) { tasks.push_back(std::move(t)); }) {}

  CommandTable table() {
    CommandTable t;
    for (const char* name : {"mods_list", "app_info"}) {
      t.add(name, [this](const CommandInput& in) -> std::expected<CommandResult, ArgsError> {
        ++bodies;
        return CommandResult(json::JsonValue(scopes_text(in.scopes)));
      });
    }
    return t;
  }

  std::string call(std::string name, std::string_view window = "main",
                   const CallOrigin& origin = CallOrigin::local_content()) {
    std::string answer;
    route_gated_page_call(
        authority, window, origin, dispatcher,
        [this](std::string_view, std::string_view, CommandCall& call) {
          ++plugin_calls;
          plugin_scopes = scopes_text(call.scopes);
          return false;
        },
        CommandCall{std::move(name), json::JsonValue(json::Object{}),
                    [&answer](CommandReply r) { answer = (r.ok ? "ok " : "error ") + json::to_compact(r.value); },
                    nullptr});
    for (auto& t : std::exchange(tasks, {})) t();
    return answer;
  }
};

TEST(CommandGate, RefusesBeforeTheDispatcherAndThePlugins) {
  GatedCalls g;
  EXPECT_EQ(g.call("mods_list"), "ok \" global[] __app-acl__\"");
  EXPECT_EQ(g.bodies, 1);
  EXPECT_EQ(g.call("mods_list", "Main"), "error \"Command mods_list not allowed by ACL\"");
  EXPECT_EQ(g.call("mods_list", "main", CallOrigin::remote("https://example.com/")),
            "error \"Command mods_list not allowed by ACL\"");
  EXPECT_EQ(g.bodies, 1);
  EXPECT_EQ(g.call("plugin:window|close"), "error \"Command plugin:window|close not allowed by ACL\"");
  EXPECT_EQ(g.call("plugin:nosuchgroup|x"), "error \"Command plugin:nosuchgroup|x not allowed by ACL\"");
  EXPECT_EQ(g.plugin_calls, 0);
  // A granted plug-in key reaches the plug-in routing.
  EXPECT_EQ(g.call("plugin:log|log"), "error \"plugin log not found\"");
  EXPECT_EQ(g.plugin_calls, 1);
  EXPECT_EQ(g.plugin_scopes, " global[] log");
}

// The program's table carries no scope; this one gives "mods_list" two grants with scopes of their
// own, "app_info" one whose scope does not read as paths, and global scopes to the application
// and to the log plug-in.
CommandAuthority scoped_authority() {
  auto table = main_window_access_table().value();
  auto paths = [](std::vector<std::string> texts) {
    std::vector<json::JsonValue> values;
    for (auto& t : texts) values.emplace_back(std::move(t));
    return values;
  };
  auto& mods_list = table.allowed_commands.at("mods_list");
  mods_list[0].scope_ref = 7;
  mods_list.push_back(mods_list[0]);
  mods_list[1].scope_ref = 9;
  table.allowed_commands.at("app_info")[0].scope_ref = 11;
  table.command_scopes[7] = CommandScope{paths({"mods/a", "mods/b"}), paths({"mods/c"})};
  table.command_scopes[9] = CommandScope{paths({"mods/d"}), std::nullopt};
  table.command_scopes[11] = CommandScope{std::vector<json::JsonValue>{json::JsonValue(std::uint64_t{3})}, std::nullopt};
  table.global_scopes["__app-acl__"] = CommandScope{paths({"data"}), std::nullopt};
  table.global_scopes["log"] = CommandScope{std::nullopt, paths({"secrets"})};
  return CommandAuthority::create(built_in_permission_manifests(), std::move(table));
}

TEST(CommandGate, ACommandReadsTheScopesOfTheGrantsItsCallMetConvertedOnce) {
  const auto authority = scoped_authority();
  GatedCalls g(authority);
  scope_conversions = 0;
  const std::string expected = "ok \"[mods/a mods/b !mods/c][mods/d] global[data] __app-acl__\"";
  EXPECT_EQ(g.call("mods_list"), expected);
  EXPECT_EQ(scope_conversions, 5);
  EXPECT_EQ(authority.cached_command_scopes(7), 1u);
  EXPECT_EQ(authority.cached_command_scopes(9), 1u);
  EXPECT_EQ(authority.cached_global_scopes(), 1u);
  // The second call reads what the caches keep.
  EXPECT_EQ(g.call("mods_list"), expected);
  EXPECT_EQ(scope_conversions, 5);

  // A scope that does not read in the command's form is the command's to report; nothing is kept.
  EXPECT_EQ(g.call("app_info"), "ok \"invalid scope entry: invalid type: integer `3`, expected a string\"");
  EXPECT_EQ(authority.cached_command_scopes(11), 0u);
  EXPECT_EQ(scope_conversions, 6);

  // A plug-in's command reads the global scope of its command group.
  EXPECT_EQ(g.call("plugin:log|log"), "error \"plugin log not found\"");
  EXPECT_EQ(g.plugin_scopes, " global[!secrets] log");
  EXPECT_EQ(authority.cached_global_scopes(), 2u);
  EXPECT_EQ(scope_conversions, 7);

  // A refused call reaches no body and reads no scope.
  EXPECT_EQ(g.call("mods_list", "Main"), "error \"Command mods_list not allowed by ACL\"");
  EXPECT_EQ(g.bodies, 3);
  EXPECT_EQ(scope_conversions, 7);
}

}  // namespace
}  // namespace qv::commands
