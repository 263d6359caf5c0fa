// One call through the dispatcher, waited for: the reply as the page receives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  EXPECT_TRUE(dispatcher.dispatch(CommandCall{std::move(name), value ? std::move(*value) : json::Value(),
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

}  // namespace qv::commands::test_calls
