#pragma once
// The error of the manifest's text grammars: one message, which is also its text form.
#include <fmt/core.h>

#include <string>
#include <string_view>

namespace qv::manifest {

struct GrammarError {
  std::string message;

  const std::string& to_string() const { return message; }
  friend bool operator==(const GrammarError&, const GrammarError&) = default;
};

}  // namespace qv::manifest

template <>
struct fmt::formatter<qv::manifest::GrammarError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::manifest::GrammarError& e, fmt::format_context& ctx) const;
};
