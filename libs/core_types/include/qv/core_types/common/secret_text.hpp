#pragma once
// A text that must never reach a log, an error text or the UI in clear (tokens, passwords): every
// formatted form of it is "<redacted>"; only expose() gives the value, for the one place that
// sends or stores it.
#include <fmt/core.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "qv/platform/json/reader.hpp"

namespace qv::core_types {

inline constexpr std::string_view kRedacted = "<redacted>";

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string value) noexcept : value_(std::move(value)) {}

  [[nodiscard]] const std::string& expose() const noexcept { return value_; }
  [[nodiscard]] bool empty() const noexcept { return value_.empty(); }

  friend bool operator==(const SecretText&, const SecretText&) = default;
  // For test output and streams: "<redacted>".
  friend std::ostream& operator<<(std::ostream& out, const SecretText& secret);

 private:
  std::string value_;
};

// Reads a JSON string (json::read finds it for SecretText members).
json::Status read_json(json::Reader& r, SecretText& out);

}  // namespace qv::core_types

template <>
struct fmt::formatter<qv::core_types::SecretText> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::core_types::SecretText&, fmt::format_context& ctx) const;
};
