// The reply texts the page receives from the dispatcher, to compare answers with.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "qv/platform/json/write.hpp"

namespace qv::commands::reply {

// {"ok":true,"value":<value>}
inline std::string ok(std::string_view value) { return fmt::format(R"({{"ok":true,"value":{}}})", value); }

// {"ok":false,"error":{"code":…,"message":…}}: an AppError without details.
inline std::string failure(std::string_view code, std::string_view message) {
  std::string out = R"({"ok":false,"error":{"code":")";
  out += code;
  out += R"(","message":)";
  json::write_string(message, out);
  out += "}}";
  return out;
}

// {"ok":false,"error":<text>}: the argument reader's refusal.
inline std::string args_error(std::string_view text) {
  std::string out = R"({"ok":false,"error":)";
  json::write_string(text, out);
  out += "}";
  return out;
}

}  // namespace qv::commands::reply
