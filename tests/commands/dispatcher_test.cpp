#include "qv/commands/command_replies.hpp"

#include "qv/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "../support/log_line.hpp"

namespace qv::commands {
namespace {

struct Harness {
  std::vector<std::function<void()>> tasks;
  std::vector<std::pair<std::string, CommandReply>> replies;
  std::atomic<int> body_runs{0};
  // What the commands "check" and "sync" answer: OFFLINE while true, success otherwise.
  std::map<std::string, bool> offline;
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
      return CommandResult(json::JsonValue(out));
    };
    table.add("echo", echo);
    table.add("play", [this](const CommandInput&) -> std::expected<CommandResult, ArgsError> {
      ++body_runs;
      return CommandResult(std::unexpected(backend::AppError{core_types::ErrorCode::GameRunning, "running", std::nullopt}));
    });
    for (std::string name : {"check", "sync"}) {
      table.add(name, [this, name](const CommandInput&) -> std::expected<CommandResult, ArgsError> {
        if (offline[name]) {
          return CommandResult(std::unexpected(backend::AppError{core_types::ErrorCode::Offline, "no route", std::nullopt}));
        }
        return CommandResult(json::JsonValue(true));
      });
    }
    table.add("breaks", [](const CommandInput&) -> std::expected<CommandResult, ArgsError> { throw 7; });
    table.add("studio_version_file_remove",
              [](const CommandInput&) -> std::expected<CommandResult, ArgsError> { return CommandResult(json::JsonValue(true)); });
    return table;
  }

  void call(std::string name, CallArgs args) {
    auto sent = name;
    route_page_call(
        dispatcher,
        [](std::string_view group, std::string_view, CommandCall& c) {
          if (group != "window") return false;
          c.reply(CommandReply::success(json::JsonValue(false)));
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

json::JsonValue args_object(std::initializer_list<json::Member> members) { return json::JsonValue(json::Object(members)); }

TEST(Dispatcher, UnknownNamesAreRefusedAsSent) {
  Harness h;
  for (std::string name : {"", "PLAY", "play ", "mods", "ech", "plugin:window"}) {
    h.call(name, args_object({}));
    ASSERT_FALSE(h.replies.empty()) << name;
    EXPECT_FALSE(h.replies.back().second.ok);
    EXPECT_EQ(h.last(), "\"Command " + name + " not found\"");
  }
  EXPECT_TRUE(h.tasks.empty());
  h.call("plugin:nope|x", args_object({}));
  EXPECT_EQ(h.last(), "\"plugin nope not found\"");
  h.call("plugin:window|is_maximized", args_object({}));
  EXPECT_TRUE(h.replies.back().second.ok);
}

TEST(Dispatcher, RunsEachCallAsItsOwnTask) {
  Harness h;
  h.call("echo", args_object({{"text", "ab"}, {"times", 2}, {"extra", json::Array{}}}));
  h.call("echo", args_object({{"text", "c"}, {"times", nullptr}}));
  h.call("play", args_object({}));
  h.call("studio_version_file_remove", args_object({}));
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

// The dispatcher only answers: a failed command, an offline one, one that reads no arguments and
// one that succeeds leave no record of their reply in the log (the page shows the error).
TEST(Dispatcher, RepliesLeaveNoRecordInTheLog) {
  platform::LogCapture logs;
  Harness h;
  h.offline["check"] = true;
  h.call("play", args_object({}));
  h.call("check", args_object({}));
  h.call("check", args_object({}));
  h.call("echo", args_object({}));
  h.call("echo", args_object({{"text", "ok"}}));
  h.call("sync", args_object({}));
  h.run();
  ASSERT_EQ(h.replies.size(), 6u);
  EXPECT_EQ(json::to_compact(h.replies[1].second.value), R"({"code":"OFFLINE","message":"no route"})");
  for (const auto& r : logs.records()) ADD_FAILURE() << ::qv::testing::log_line(r);
}

// A body that throws (anything) is a panic of its command: reported, and answered INTERNAL.
TEST(Dispatcher, ABodyThatThrowsIsReportedAndAnsweredInternal) {
  platform::LogCapture logs;
  Harness h;
  h.call("breaks", args_object({}));
  h.run();
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_FALSE(h.replies[0].second.ok);
  EXPECT_EQ(h.last(), R"x({"code":"INTERNAL","message":"(no message)"})x");
  EXPECT_TRUE(logs.has_message("panic: the command breaks failed: (no message)"));
}

TEST(Dispatcher, ArgumentFailuresStopBeforeTheBody) {
  Harness h;
  struct Case {
    CallArgs args;
    std::string reply;
  } cases[] = {
      {args_object({}), "invalid args `text` for command `echo`: command echo missing required key text"},
      // Null is a value: a required text given null is a value of the wrong type, not a missing key.
      {args_object({{"text", nullptr}}), "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {json::JsonValue(json::Array{json::JsonValue("x")}),
       "invalid args `text` for command `echo`: command echo missing required key text"},
      {json::JsonValue(5), "invalid args `text` for command `echo`: command echo missing required key text"},
      {std::vector<std::uint8_t>{1, 2},
       "invalid args `text` for command `echo`: command echo expected a value for key text but the IPC call used a "
       "bytes payload"},
  };
  for (const auto& c : cases) {
    h.call("echo", c.args);
    h.run();
    ASSERT_FALSE(h.replies.empty());
    EXPECT_FALSE(h.replies.back().second.ok);
    EXPECT_EQ(h.replies.back().second.value, json::JsonValue(c.reply));
  }
  h.call("echo", args_object({{"text", 3}}));
  h.run();
  EXPECT_TRUE(h.last().starts_with("\"invalid args `text` for command `echo`: invalid type: integer `3`")) << h.last();
  h.call("echo", args_object({{"text", "a"}, {"times", "x"}}));
  h.run();
  EXPECT_TRUE(h.last().starts_with("\"invalid args `times` for command `echo`: ")) << h.last();
  EXPECT_EQ(h.body_runs, 0);
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

// Awaiting bodies run on the runtime: the arguments stay readable across the awaits, a record's
// text keeps its declared member order, an exception becomes INTERNAL, and a runtime-less
// dispatcher refuses them instead of leaving the page waiting.
TEST(Dispatcher, AwaitingBodiesAnswerOnceFromTheRuntime) {
  platform::LogCapture logs;
  platform::Runtime runtime(2, 2);
  CommandTable table;
  table.add_async("slow_echo", [&runtime](CommandInput in) -> asio::awaitable<std::expected<CommandResult, ArgsError>> {
    auto blocking = backend::run_blocking(runtime, [] { return 2; });
    const int times = (co_await std::move(blocking)).value_or(0);
    auto text = in.args.required<std::string>("text");
    if (!text) co_return std::unexpected(text.error());
    std::string out;
    for (int i = 0; i < times; ++i) out += *text;
    co_return reply_text(R"({"z":")" + out + R"(","a":1})");
  });
  table.add_async("fails", [](CommandInput) -> asio::awaitable<std::expected<CommandResult, ArgsError>> {
    co_return reply_null(std::unexpected(backend::AppError{core_types::ErrorCode::NotFound, "gone", std::nullopt}));
  });
  table.add_async("throws", [](CommandInput) -> asio::awaitable<std::expected<CommandResult, ArgsError>> {
    throw std::runtime_error("boom");
    co_return CommandResult(json::JsonValue(nullptr));
  });
  Dispatcher dispatcher(std::move(table), runtime.executor());

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::vector<std::string>> answers;
  auto call = [&](std::string name, json::JsonValue args) {
    auto key = name;
    ASSERT_TRUE(dispatcher.dispatch_command(CommandCall{std::move(name), std::move(args),
                                                [&, key](CommandReply r) {
                                                  std::lock_guard lock(mutex);
                                                  answers[key].push_back(r.message_text());
                                                  changed.notify_all();
                                                },
                                                nullptr}));
  };
  call("slow_echo", json::JsonValue(json::Object{{"text", "ab"}}));
  call("fails", json::JsonValue(json::Object{}));
  call("throws", json::JsonValue(json::Object{}));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 3; }));
  }
  EXPECT_EQ(answers["slow_echo"], std::vector<std::string>{R"({"ok":true,"value":{"z":"abab","a":1}})"});
  EXPECT_EQ(answers["fails"], std::vector<std::string>{R"({"ok":false,"error":{"code":"NOT_FOUND","message":"gone"}})"});
  EXPECT_EQ(answers["throws"], std::vector<std::string>{R"({"ok":false,"error":{"code":"INTERNAL","message":"boom"}})"});
  EXPECT_TRUE(logs.has_message("panic: the command throws failed: boom"));

  CommandTable plain;
  plain.add_async("fails", [](CommandInput) -> asio::awaitable<std::expected<CommandResult, ArgsError>> {
    co_return CommandResult(json::JsonValue(nullptr));
  });
  std::vector<std::function<void()>> tasks;
  Dispatcher without_runtime(std::move(plain), [&](std::function<void()> t) { tasks.push_back(std::move(t)); });
  std::vector<CommandReply> replies;
  ASSERT_TRUE(without_runtime.dispatch_command(
      CommandCall{"fails", json::JsonValue(json::Object{}), [&](CommandReply r) { replies.push_back(std::move(r)); }, nullptr}));
  for (auto& t : tasks) t();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].message_text(),
            R"({"ok":false,"error":{"code":"INTERNAL","message":"this command needs the program's runtime"}})");
}

}  // namespace
}  // namespace qv::commands
