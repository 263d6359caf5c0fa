#pragma once
// The error of the JSON reader and of the record readers built on it.
#include <cstddef>
#include <string>

namespace qv::json {

struct Error {
  // The error text alone, e.g. "expected `:`" or "missing field `id`".
  std::string message;
  // Where the text reader stopped: line from 1, column in bytes within the line. Line 0: no
  // position (errors of the value reader, and errors not yet placed).
  std::size_t line = 0;
  std::size_t column = 0;

  [[nodiscard]] bool has_position() const noexcept { return line != 0; }
  // The message, followed by " at line {} column {}" when the error has a position.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace qv::json
