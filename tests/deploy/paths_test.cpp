#include <gtest/gtest.h>

#include "qv/deploy/paths.hpp"

namespace qv::deploy {
namespace {

// The key a path is compared by: lower-cased, with '/' for every separator, in ASCII and beyond.
TEST(PathKeyTest, LowerCasesAndUnifiesSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"/games/gta/mods/a.rpf", "/games/gta/mods/a.rpf"},
      {"/Games/GTA VI/Mods/A.RPF", "/games/gta vi/mods/a.rpf"},
      {"C:\\Games\\GTA\\X.dll", "c:/games/gta/x.dll"},
      {"/Spiele/\xC3\x84rger/\xC3\x89T\xC3\x89.txt", "/spiele/\xC3\xA4rger/\xC3\xA9t\xC3\xA9.txt"},
      {"/Mods\\\xC3\x84/B.TXT", "/mods/\xC3\xA4/b.txt"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(path_key(Path(path)), key) << path;
}

}  // namespace
}  // namespace qv::deploy
