#include <gtest/gtest.h>

#include <string_view>

#include "qv/core_types/common/paths.hpp"

namespace qv::core_types {
namespace {

TEST(PathsNested, SameOrInsideByComparisonKeys) {
  struct Case {
    std::string_view a, b;
    bool nested;
  };
  const Case cases[] = {
      {"C:\\Games\\GTA VI", "C:/Games/GTA VI/", true},
      {"C:\\Games\\GTA VI", "c:/games/gta vi/", false},
      {"C:\\Games\\GTA VI", "C:\\Games\\GTA VI\\Mods", true},
      {"/home/u/Library/mods", "/home/u/Library", true},
      {"/home/u/Library/mods", "/home/u/library", false},
      {"/home/u/Library", "/home/u/Library2", false},
      {"/home/u/Lib", "/home/u/Library/x", false},
      {"/", "/anything", true},
      {"C:\\A", "D:\\A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_nested(c.a, c.b), c.nested) << c.a << " | " << c.b;
    EXPECT_EQ(paths_nested(c.b, c.a), c.nested) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace qv::core_types
