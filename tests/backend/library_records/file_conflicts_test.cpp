#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using test::parsed;

manifest::RefParts ref(const char* text) { return *manifest::RefParts::from_text(text); }

TEST(FileConflictRecords, CoreConflictsReachTheUiUnchanged) {
  std::vector<core_types::FileConflict> conflicts{
      {core_types::FoldedText(core_types::TargetRoot::Game, "weather.xml"), ref("ab/cd"), {ref("ef/gh")}},
      {core_types::FoldedText(core_types::TargetRoot::Documents, "odd \"name\"\\x.ini"), ref("ij/kl"),
       {ref("ab/cd"), ref("ef/gh")}},
  };
  auto value = FileConflict::to_value_list(conflicts);
  std::string built;
  json::write_compact(value, built);
  EXPECT_TRUE(built.starts_with(R"([{"target":"game:/weather.xml","winner":"ab/cd","losers":["ef/gh"]},)")) << built;
  auto read = FileConflict::deserialize(value);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (FileConflict{"game:/weather.xml", "ab/cd", {"ef/gh"}}));
  EXPECT_EQ((*read)[1].target, "documents:/odd \"name\"\\x.ini");

  std::string text;
  write_file_conflicts(*read, text);
  EXPECT_EQ(text, R"([{"target":"game:/weather.xml","winner":"ab/cd","losers":["ef/gh"]},)"
                  R"({"target":"documents:/odd \"name\"\\x.ini","winner":"ij/kl","losers":["ab/cd","ef/gh"]}])");
  auto again = FileConflict::deserialize(parsed(text));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *read);

  text.clear();
  write_file_conflicts({}, text);
  EXPECT_EQ(text, "[]");
}

TEST(FileConflictRecords, ElementsByKeyOrByPositionAndNothingElse) {
  auto read = FileConflict::deserialize(
      parsed(R"([["mods:/a.asi","ab/cd",[]],{"winner":"ab/cd","losers":["x/y"],"target":"t","more":1}])"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)[1].losers, std::vector<std::string>{"x/y"});

  for (const char* bad : {R"([{"target":"t","winner":"w","losers":["a",1]}])", R"([{"target":"t","winner":"w"}])",
                          R"([["t","w"]])", R"([["t","w",[],1]])", R"(["t"])", R"({"target":"t"})",
                          R"([{"target":"t","winner":"w","losers":"a/b"}])"}) {
    EXPECT_FALSE(FileConflict::deserialize(parsed(bad))) << bad;
  }
}

}  // namespace
}  // namespace qv::backend
