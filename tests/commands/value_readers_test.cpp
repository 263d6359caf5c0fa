#include "qv/commands/value_readers.hpp"

#include <gtest/gtest.h>

#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::commands {
namespace {

json::JsonValue parsed(std::string_view text) { return *json::parse(text); }

TEST(ValueReaders, MissingMods) {
  auto mods = backend::read_missing_mods(parsed(R"([{"ref":"ab/cd","version":"1.0.0"},
      {"ref":"ab/ef","version":"2.0.0","enabled":false,"options":{"b":true,"a":"x"}}])"));
  ASSERT_TRUE(mods) << mods.error().message;
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_TRUE((*mods)[0].enabled);
  EXPECT_TRUE((*mods)[0].options.empty());
  EXPECT_FALSE((*mods)[1].enabled);
  EXPECT_EQ((*mods)[1].options.begin()->first, "a");

  auto no_version = backend::read_missing_mods(parsed(R"([{"ref":"ab/cd"}])"));
  ASSERT_FALSE(no_version);
  EXPECT_NE(no_version.error().message.find("missing field `version`"), std::string::npos) << no_version.error().message;
}

}  // namespace
}  // namespace qv::commands
