#pragma once
// Turning a backend operation's result into a command's answer.
#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "qv/backend/shared/app_error.hpp"
#include "qv/commands/command_call.hpp"

namespace qv::commands {

// A reply writer's JSON text, answered as written (members in declared order).
inline CommandResult reply_text(std::string json_text) { return ReplyValue::of_text(std::move(json_text)); }

// The operation's error as it is, or its value written by `write`: a JSON text (std::string) is
// answered as written, anything else is turned into a json::JsonValue.
template <class T, class Write>
CommandResult reply_with(std::expected<T, backend::AppError> result, Write&& write) {
  if (!result) return std::unexpected(std::move(result.error()));
  auto written = std::forward<Write>(write)(*result);
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(written)>, std::string>) {
    return reply_text(std::move(written));
  } else {
    return ReplyValue(json::JsonValue(std::move(written)));
  }
}

// null on success.
inline CommandResult reply_null(std::expected<void, backend::AppError> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return ReplyValue(json::JsonValue(nullptr));
}

}  // namespace qv::commands
