#include "qv/commands/command_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

// Calls through the gate into a dispatcher that knows "mods_list" and a plug-in handler that
// knows nothing; records what each call was answered and whether a body or plug-in ran.
struct GatedCalls {
  std::vector<std::function<void()>> tasks;
  int bodies = 0;
  int plugin_calls = 0;
  Dispatcher dispatcher;

  GatedCalls() : dispatcher(table(), [this](std::function<void()> t) { tasks.push_back(std::move(t)); }) {}

  CommandTable table() {
    CommandTable t;
    t.add("mods_list", [this](const CommandInput&) -> std::expected<CommandResult, ArgsError> {
      ++bodies;
      return CommandResult(json::Value(json::Array{}));
    });
    return t;
  }

  std::string call(std::string name, std::string_view window = "main",
                   const CallOrigin& origin = CallOrigin::local_content()) {
    std::string answer;
    route_gated_page_call(
        main_window_authority(), window, origin, dispatcher,
        [this](std::string_view, std::string_view, CommandCall&) {
          ++plugin_calls;
          return false;
        },
        CommandCall{std::move(name), json::Value(json::Object{}),
                    [&answer](CommandReply r) { answer = (r.ok ? "ok " : "error ") + json::to_compact(r.value); },
                    nullptr});
    for (auto& t : std::exchange(tasks, {})) t();
    return answer;
  }
};

TEST(CommandGate, RefusesBeforeTheDispatcherAndThePlugins) {
  GatedCalls g;
  EXPECT_EQ(g.call("mods_list"), "ok []");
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
}

}  // namespace
}  // namespace qv::commands
