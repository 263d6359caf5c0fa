#include "qv/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

struct Harness {
  std::vector<std::function<void()>> tasks;
  std::vector<std::pair<std::string, CommandReply>> replies;
  std::atomic<int> body_runs{0};
  Dispatcher dispatcher;

  Harness()
      : dispatcher(make_table(), [this](std::function<void()> task) { tasks.push_back(std::move(task)); }) {}

  CommandTable make_table() {
    CommandTable table;
    auto echo = [this](const CommandInput& in) -> std::expected<CommandResult, ArgsError> {
      auto text = in.args.required<std::string>("text");
      if (!text) return std::unexpected(text.error());
      auto times = in.args.optional<std::uint32_t>("times");
      if (!times) return std::unexpected(times.error());
      ++body_runs;
      std::string out;
      for (std::uint32_t i = 0; i < times->value_or(1); ++i) out += *text;
      return CommandResult(json::Value(out));
    };
    table.add("echo", echo);
    table.add("play", [this](const CommandInput&) -> std::expected<CommandResult, ArgsError> {
      ++body_runs;
      return CommandResult(std::unexpected(backend::AppError{core::ErrorCode::GameRunning, "running", std::nullopt}));
    });
    table.add("studio_version_file_remove",
              [](const CommandInput&) -> std::expected<CommandResult, ArgsError> { return CommandResult(json::Value(true)); });
    return table;
  }

  void call(std::string name, CallArgs args) {
    auto sent = name;
    route_page_call(
        dispatcher,
        [](std::string_view group, std::string_view, CommandCall& c) {
          if (group != "window") return false;
          c.reply(CommandReply::success(json::Value(false)));
          return true;
        },
        CommandCall{std::move(name), std::move(args),
                    [this, sent](CommandReply r) { replies.emplace_back(sent, std::move(r)); }, nullptr});
  }
  void run() {
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& t : pending) t();
  }
  std::string last() const { return json::to_compact(replies.back().second.value); }
};

json::Value object(std::initializer_list<json::Member> members) { return json::Value(json::Object(members)); }

TEST(Dispatcher, UnknownNamesAreRefusedAsSent) {
  Harness h;
  for (std::string name : {"", "PLAY", "play ", "mods", "ech", "plugin:window"}) {
    h.call(name, object({}));
    ASSERT_FALSE(h.replies.empty()) << name;
    EXPECT_FALSE(h.replies.back().second.ok);
    EXPECT_EQ(h.last(), "\"Command " + name + " not found\"");
  }
  EXPECT_TRUE(h.tasks.empty());
  h.call("plugin:nope|x", object({}));
  EXPECT_EQ(h.last(), "\"plugin nope not found\"");
  h.call("plugin:window|is_maximized", object({}));
  EXPECT_TRUE(h.replies.back().second.ok);
}

TEST(Dispatcher, RunsEachCallAsItsOwnTask) {
  Harness h;
  h.call("echo", object({{"text", "ab"}, {"times", 2}, {"extra", json::Array{}}}));
  h.call("echo", object({{"text", "c"}, {"times", nullptr}}));
  h.call("play", object({}));
  h.call("studio_version_file_remove", object({}));
  EXPECT_TRUE(h.replies.empty());  // nothing ran on the calling thread
  EXPECT_EQ(h.tasks.size(), 4u);
  h.run();
  ASSERT_EQ(h.replies.size(), 4u);
  EXPECT_EQ(json::to_compact(h.replies[0].second.value), "\"abab\"");
  EXPECT_EQ(json::to_compact(h.replies[1].second.value), "\"c\"");
  EXPECT_FALSE(h.replies[2].second.ok);
  EXPECT_EQ(json::to_compact(h.replies[2].second.value), R"({"code":"GAME_RUNNING","message":"running"})");
  EXPECT_EQ(json::to_compact(h.replies[3].second.value), "true");
}

TEST(Dispatcher, ArgumentFailuresStopBeforeTheBody) {
  Harness h;
  struct Case {
    CallArgs args;
    std::string reply;
  } cases[] = {
      {object({}), "invalid args `text` for command `echo`: command echo missing required key text"},
      {object({{"text", nullptr}}), "invalid args `text` for command `echo`: command echo missing required key text"},
      {json::Value(json::Array{json::Value("x")}),
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {json::Value(5), "invalid args `text` for command `echo`: command echo missing required key text"},
      {std::vector<std::uint8_t>{1, 2},
       "invalid args `text` for command `echo`: command echo expected a value for key text but the IPC call used a "
       "bytes payload"},
  };
  for (const auto& c : cases) {
    h.call("echo", c.args);
    h.run();
    ASSERT_FALSE(h.replies.empty());
    EXPECT_FALSE(h.replies.back().second.ok);
    EXPECT_EQ(h.replies.back().second.value, json::Value(c.reply));
  }
  h.call("echo", object({{"text", 3}}));
  h.run();
  EXPECT_TRUE(h.last().starts_with("\"invalid args `text` for command `echo`: invalid type: integer `3`")) << h.last();
  h.call("echo", object({{"text", "a"}, {"times", "x"}}));
  h.run();
  EXPECT_TRUE(h.last().starts_with("\"invalid args `times` for command `echo`: ")) << h.last();
  EXPECT_EQ(h.body_runs, 0);
}

TEST(Dispatcher, WindowCommandsReachTheCallingWindow) {
  struct Window : CallerWindow {
    std::vector<std::string> done;
    void minimize() override { done.push_back("minimize"); }
    void toggle_maximize() override { done.push_back("toggle"); }
    void close() override { done.push_back("close"); }
    bool is_maximized() override { return false; }
    void start_dragging() override {}
    std::string title() override { return {}; }
    void toggle_devtools() override {}
  };
  CommandTable table;
  add_window_commands(table);
  Dispatcher d(table, [](std::function<void()> t) { t(); });
  auto window = std::make_shared<Window>();
  int replies = 0;
  for (auto name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    EXPECT_TRUE(d.dispatch({name, object({}), [&](CommandReply r) { replies += r.ok; }, window}));
  }
  EXPECT_EQ(window->done, (std::vector<std::string>{"minimize", "toggle", "close"}));
  EXPECT_EQ(replies, 3);
}

}  // namespace
}  // namespace qv::commands
