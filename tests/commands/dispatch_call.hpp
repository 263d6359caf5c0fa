// One call through the dispatcher, waited for: the reply as the page receives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/commands/dispatcher.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::commands::test_calls {

inline std::string dispatch_and_wait(Dispatcher& dispatcher, std::string name, std::string_view args) {
  auto value = json::parse(args);
  EXPECT_TRUE(value) << args;
  struct Wait {
    std::mutex mutex;
    std::condition_variable replied;
    std::optional<std::string> answer;
  };
  auto wait = std::make_shared<Wait>();
  EXPECT_TRUE(dispatcher.dispatch_command(CommandCall{std::move(name), value ? std::move(*value) : json::JsonValue(),
                                              [wait](CommandReply reply) {
                                                std::lock_guard lock(wait->mutex);
                                                wait->answer = reply.message_text();
                                                wait->replied.notify_all();
                                              },
                                              nullptr}));
  std::unique_lock lock(wait->mutex);
  EXPECT_TRUE(wait->replied.wait_for(lock, std::chrono::seconds(30), [&] { return wait->answer.has_value(); }));
  return wait->answer.value_or("<no reply>");
}

// The same call answered as "ok <value>" or "err <error>" (the error object, or the dispatcher's
// text as a JSON string); "<no reply>" when none came within 30 seconds.
// `window` is the window the call comes from (none: a page that belongs to no window).
inline std::string dispatch_for_text(const Dispatcher& dispatcher, std::string name, std::string_view args,
                                     std::shared_ptr<CallerWindow> window = nullptr) {
  auto value = json::parse(args);
  EXPECT_TRUE(value) << args;
  auto done = std::make_shared<std::promise<CommandReply>>();
  auto answer = done->get_future();
  EXPECT_TRUE(dispatcher.dispatch_command(CommandCall{std::move(name), value ? std::move(*value) : json::JsonValue(),
                                              [done](CommandReply reply) { done->set_value(std::move(reply)); },
                                              std::move(window)}));
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "<no reply>";
  CommandReply reply = answer.get();
  return (reply.ok ? "ok " : "err ") + reply.json_text();
}

// A reply as a fixture's `call` gives it: whether it succeeded, and its value or error object as
// compact JSON, or the dispatcher's own text as it is.
struct CallAnswer {
  bool ok = false;
  std::string text;
};

// One call through the dispatcher, its reply waited for.
inline CallAnswer dispatch_for_answer(const Dispatcher& dispatcher, std::string_view name, std::string_view args) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answered = promise->get_future();
  CommandCall c{std::string(name), CallArgs(*json::parse(args)),
                [promise](CommandReply reply) { promise->set_value(std::move(reply)); }, nullptr};
  EXPECT_TRUE(dispatcher.dispatch_command(std::move(c))) << name;
  CommandReply reply = answered.get();
  if (const std::string* text = reply.value.as_string(); text && !reply.ok) return {false, *text};
  return {reply.ok, reply.json_text()};
}

}  // namespace qv::commands::test_calls
