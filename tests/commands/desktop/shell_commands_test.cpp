#include "qv/commands/desktop/shell_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/commands/access/command_gate.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

struct FakeWindow : CallerWindow {
  std::vector<std::string> done;
  bool maximized = true;
  void request(WindowRequest, RequestDone) override { done.push_back("request"); }
  void ask_maximized(MaximizedAnswer) override { done.push_back("ask_maximized"); }
  void toggle_maximize() override { done.push_back("toggle_maximize"); }
  bool is_maximized() override { return maximized; }
  void start_dragging() override { done.push_back("start_dragging"); }
  std::string title() override { return "Quorvel VI"; }
  void toggle_devtools() override { done.push_back("toggle_devtools"); }
};

json::JsonValue object(json::Object o) { return json::JsonValue(std::move(o)); }

// Calls the shell commands as the window would after the gate, and keeps every reply.
// The program's authority, as the context makes it.
const CommandAuthority& shell_authority() {
  static const CommandAuthority authority =
      CommandAuthority::create(built_in_permission_manifests(), main_window_access_table().value());
  return authority;
}

struct Shell {
  std::vector<std::pair<std::string, json::JsonValue>> emitted;
  std::optional<std::string> link;
  ShellCommands commands{ShellCommandOptions{
      ShellFacts{"Quorvel VI", "0.2.12", "app.quorvel.desktop", "2.50.6"},
      &shell_authority().manifests(),
      [this] { return link; },
      [this](std::string_view e, const json::JsonValue& p) { emitted.emplace_back(std::string(e), p); }}};
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::vector<CommandReply> replies;

  // The reply's JSON text prefixed with "ok " or "error ", or "unhandled".
  std::string call(std::string_view key, json::JsonValue args = object({})) {
    auto rest = key.substr(7);
    auto bar = rest.find('|');
    CommandCall c{std::string(key), std::move(args), [this](CommandReply r) { replies.push_back(std::move(r)); },
                  window};
    std::size_t before = replies.size();
    if (!commands.handle(rest.substr(0, bar), rest.substr(bar + 1), c)) return "unhandled";
    EXPECT_EQ(replies.size(), before + 1) << key << " must be answered exactly once";
    if (replies.size() != before + 1) return "no reply";
    return (replies.back().ok ? "ok " : "error ") + json::to_compact(replies.back().value);
  }
};

TEST(ShellCommands, ServedCommandsAnswerAndReachTheWindow) {
  Shell shell;
  struct Case {
    std::string_view key;
    json::JsonValue args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", object({}), "ok null"},
      {"plugin:window|is_maximized", object({}), "ok true"},
      {"plugin:window|internal_toggle_maximize", object({}), "ok null"},
      {"plugin:window|title", object({}), "ok \"Quorvel VI\""},
      {"plugin:webview|internal_toggle_devtools", object({}), "ok null"},
      {"plugin:app|name", object({}), "ok \"Quorvel VI\""},
      {"plugin:app|version", object({}), "ok \"0.2.12\""},
      {"plugin:app|identifier", object({}), "ok \"app.quorvel.desktop\""},
      {"plugin:app|toolkit_version", object({}), "ok \"2.50.6\""},
      {"plugin:deep-link|get_current", object({}), "ok null"},
      {"plugin:event|emit", object({{"event", "ui://ping"}, {"payload", 3}}), "ok null"},
      {"plugin:log|log", object({{"level", 4}, {"message", "from the page"}}), "ok null"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell.call(c.key, c.args), c.reply) << c.key;
  EXPECT_EQ(shell.window->done,
            (std::vector<std::string>{"start_dragging", "toggle_maximize", "toggle_devtools"}));
  ASSERT_EQ(shell.emitted.size(), 1u);
  EXPECT_EQ(shell.emitted[0].first, "ui://ping");
  EXPECT_EQ(shell.emitted[0].second, json::JsonValue(3));

  shell.link = "quorvel://mod/ab/cd";
  EXPECT_EQ(shell.call("plugin:deep-link|get_current"), "ok [\"quorvel://mod/ab/cd\"]");

  // A call without a window (no such call comes from the page) is refused, not crashed on.
  shell.window = nullptr;
  EXPECT_EQ(shell.call("plugin:window|title"), "error \"Command plugin:window|title needs a window\"");
}

TEST(ShellCommands, EveryGrantedShellKeyIsAnsweredAndTheUnservedOnesAreNotFound) {
  Shell shell;
  const auto table = main_window_access_table().value();
  std::vector<std::string> unserved;
  std::vector<std::string> served;
  for (const auto& [key, grants] : table.allowed_commands) {
    if (!key.starts_with("plugin:")) continue;
    // Arguments that every served command reads, so that each of them succeeds.
    std::string reply =
        shell.call(key, object({{"event", "ui://x"}, {"eventId", 1}, {"level", 3}, {"message", "m"}}));
    if (reply.starts_with("ok ")) {
      served.push_back(key);
    } else {
      const std::string command = key.substr(key.find('|') + 1);
      EXPECT_EQ(reply, "error " + json::to_compact(json::JsonValue("Command " + command + " not found"))) << key;
      unserved.push_back(key);
    }
  }
  const std::vector<std::string> expected = {
      "plugin:app|identifier",
      "plugin:app|name",
      "plugin:app|toolkit_version",
      "plugin:app|version",
      "plugin:deep-link|get_current",
      "plugin:event|emit",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:log|log",
      "plugin:webview|internal_toggle_devtools",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_maximized",
      "plugin:window|start_dragging",
      "plugin:window|title",
  };
  EXPECT_EQ(served, expected);
  EXPECT_EQ(served.size() + unserved.size(), 100u);
}

TEST(ShellCommands, GroupsAndCommandsTheShellDoesNotHave) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:nothing|x"), "unhandled");
  EXPECT_EQ(shell.call("plugin:core|x"), "unhandled");
  EXPECT_EQ(shell.call("plugin:__app-acl__|mods_list"), "unhandled");
  EXPECT_EQ(shell.call("plugin:core:window|title"), "unhandled");
  EXPECT_EQ(shell.call("plugin:window|bogus"), "error \"Command bogus not found\"");
  // A plug-in command the window is not granted (a test authority could let it through).
  EXPECT_EQ(shell.call("plugin:dialog|open"), "error \"Command open not found\"");
  // Without the context's manifests the shell knows no group.
  ShellCommands bare{ShellCommandOptions{}};
  CommandCall c{"plugin:window|title", object({}), [](CommandReply) {}, nullptr};
  EXPECT_FALSE(bare.handle("window", "title", c));
}

TEST(ShellCommands, ListenersAreCountedByIdAndNamesAreChecked) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:event|listen", object({{"event", "job://progress"}})), "ok 1");
  EXPECT_EQ(shell.call("plugin:event|listen", object({{"event", "deep-link://new-url"}})), "ok 2");
  EXPECT_EQ(shell.commands.listener_count(), 2u);
  // The id must belong to the event named.
  EXPECT_EQ(shell.call("plugin:event|unlisten", object({{"event", "job://finished"}, {"eventId", 1}})), "ok null");
  EXPECT_EQ(shell.commands.listener_count(), 2u);
  EXPECT_EQ(shell.call("plugin:event|unlisten", object({{"event", "job://progress"}, {"eventId", 1}})), "ok null");
  EXPECT_EQ(shell.call("plugin:event|unlisten", object({{"event", "job://progress"}, {"eventId", 1}})), "ok null");
  EXPECT_EQ(shell.commands.listener_count(), 1u);

  for (std::string_view bad : {"", "job progress", "job://progress?x", "ünï"}) {
    EXPECT_EQ(shell.call("plugin:event|listen", object({{"event", bad}})),
              "error \"invalid args `event` for command `listen`: event names may hold only letters, digits and the "
              "characters -, /, : and _\"")
        << bad;
  }
  EXPECT_EQ(shell.call("plugin:event|listen", object({})),
            "error \"invalid args `event` for command `listen`: command listen missing required key event\"");
  EXPECT_TRUE(shell.call("plugin:event|unlisten", object({{"event", "a"}, {"eventId", -1}})).starts_with("error "));
  EXPECT_EQ(shell.commands.listener_count(), 1u);
}

TEST(ShellCommands, PageLogRecordsGoToTheProgramLog) {
  Shell shell;
  platform::LogCapture capture;
  EXPECT_EQ(shell.call("plugin:log|log", object({{"level", 5}, {"message", "render failed"}, {"location", "app.tsx"}})),
            "ok null");
  EXPECT_EQ(shell.call("plugin:log|log", object({{"level", 0}, {"message", "x"}})),
            "error \"invalid args `level` for command `log`: the level is 1 (trace) to 5 (error)\"");
  EXPECT_EQ(shell.call("plugin:log|log", object({{"level", 6}, {"message", "x"}})).substr(0, 6), "error ");
  EXPECT_EQ(shell.call("plugin:log|log", object({{"level", 3}})),
            "error \"invalid args `message` for command `log`: command log missing required key message\"");
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::error);
  EXPECT_EQ(records[0].target, "qv_app::ui");
  EXPECT_EQ(records[0].message, "render failed");
  ASSERT_NE(records[0].field("location"), nullptr);
  EXPECT_EQ(*records[0].field("location"), "app.tsx");
}

TEST(ShellCommands, BehindTheGateAnUngrantedKeyNeverReachesThem) {
  Shell shell;
  std::vector<CommandReply> replies;
  Dispatcher dispatcher(CommandTable{}, [](std::function<void()> t) { t(); });
  auto call = [&](std::string key) {
    route_gated_page_call(shell_authority(), "main", CallOrigin::local_content(), dispatcher,
                          [&](std::string_view g, std::string_view c, CommandCall& cc) {
                            return shell.commands.handle(g, c, cc);
                          },
                          CommandCall{key, object({}), [&](CommandReply r) { replies.push_back(r); }, shell.window});
    return json::to_compact(replies.back().value);
  };
  EXPECT_EQ(call("plugin:window|title"), "\"Quorvel VI\"");
  EXPECT_EQ(call("plugin:menu|append"), "\"Command append not found\"");
  EXPECT_EQ(call("plugin:window|close"), "\"Command plugin:window|close not allowed by ACL\"");
  EXPECT_EQ(call("plugin:dialog|open"), "\"Command plugin:dialog|open not allowed by ACL\"");
  EXPECT_TRUE(shell.window->done.empty());
}

}  // namespace
}  // namespace qv::commands
