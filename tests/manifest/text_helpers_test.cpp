#include "qv/manifest/text_helpers.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TruncateForMessage, CutsAfterEightyScalarValues) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {repeat("a", 80), repeat("a", 80)},
      {repeat("a", 81), repeat("a", 80) + "\u2026"},
      {repeat("é", 80), repeat("é", 80)},
      {repeat("é", 81), repeat("é", 80) + "\u2026"},
      {repeat("😀", 100), repeat("😀", 80) + "\u2026"},
      {"  spaced  ", "  spaced  "},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_for_message(c.in), c.out);
}

}  // namespace
}  // namespace qv::manifest
