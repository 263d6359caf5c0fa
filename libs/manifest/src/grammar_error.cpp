#include "qv/manifest/grammar_error.hpp"

#include <fmt/format.h>

fmt::format_context::iterator fmt::formatter<qv::manifest::GrammarError>::format(
    const qv::manifest::GrammarError& e, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.message, ctx);
}
