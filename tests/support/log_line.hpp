#pragma once
// A captured log record as one line, "target: message name=value ...", for test failure messages
// and checks. A value that is empty or holds a blank, a quote or "=" is quoted, with its quotes
// and backslashes escaped.
#include <string>

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::testing {

inline std::string log_line(const platform::LogRecord& record) {
  std::string line = fmt::format("{}: {}", record.target, record.message);
  for (const auto& f : record.fields) {
    const bool quote = f.value.empty() || f.value.find_first_of(" \"=") != std::string::npos;
    if (!quote) {
      line += fmt::format(" {}={}", f.name, f.value);
      continue;
    }
    line += fmt::format(" {}=\"", f.name);
    for (char c : f.value) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

}  // namespace qv::testing
