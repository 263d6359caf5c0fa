#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/library_mod_detail.hpp"

namespace qv::backend {
namespace {

using test::Members;
using test::object_text;
using test::parsed;

Members detail_members() {
  Members members = test::required_mod_members();
  members.insert(members.end(),
                 {{"description", R"("Long text")"},
                  {"dependencies", R"([{"ref":"ef/gh","name":"Lib","range":">=1","relation":"required",)"
                                   R"("satisfied":false}])"},
                  {"changelog", R"([{"version":"1.2.0","date":"2025-03-07T16:00:00Z","notes":"Fixes"}])"},
                  {"options", R"([{"id":"hd","type":"toggle","label":"HD","choices":[],"value":true}])"},
                  {"filesCount", "3"},
                  {"stagingPath", R"("/staging/ab-cd")"}});
  return members;
}

std::string detail_text(std::string_view key = "", std::string_view value = "", std::string_view extra = "") {
  return object_text(detail_members(), key, value, extra);
}

TEST(LibraryModDetailRecord, ReadsFlatAndWritesTheLibraryModFirst) {
  auto detail = LibraryModDetail::deserialize(parsed(detail_text()));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->mod.ref, "ab/cd");
  EXPECT_EQ(detail->files_count, 3u);
  ASSERT_EQ(detail->dependencies.size(), 1u);
  EXPECT_FALSE(detail->dependencies[0].installed_version);
  EXPECT_FALSE(detail->hero_image_url || detail->notes || detail->profiles);

  auto text = write_mod_detail_answer(*detail);
  EXPECT_EQ(text.substr(text.find(R"("loadOrder")")),
            R"("loadOrder":3,"rollbackTo":null,"description":"Long text","heroImageUrl":null,)"
            R"("dependencies":[{"ref":"ef/gh","name":"Lib","range":">=1","relation":"required","satisfied":false,)"
            R"("installedVersion":null}],"changelog":[{"version":"1.2.0","date":"2025-03-07T16:00:00Z",)"
            R"("notes":"Fixes"}],"options":[{"id":"hd","type":"toggle","label":"HD","description":null,)"
            R"("choices":[],"value":true}],"filesCount":3,"stagingPath":"/staging/ab-cd","notes":null,"requiredBy":[]})");

  detail->profiles = std::vector<ProfileRef>{};
  EXPECT_TRUE(write_mod_detail_answer(*detail).ends_with(R"("notes":null,"profiles":[],"requiredBy":[]})"));
  detail->profiles->push_back({"7", "Main"});
  // The enabled mods that need it follow, and read back.
  detail->required_by = {{"ij/kl", "Night Lights"}};
  EXPECT_TRUE(write_mod_detail_answer(*detail).ends_with(R"(,"requiredBy":[{"ref":"ij/kl","name":"Night Lights"}]})"));
  auto again = LibraryModDetail::deserialize(parsed(write_mod_detail_answer(*detail)));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *detail);
}

TEST(LibraryModDetailRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct LibraryModDetail"},
      {detail_text("description", "null"), "invalid type: null"},
      {detail_text("stagingPath", "null"), "invalid type: null"},
      {detail_text("filesCount", "3.0"), "invalid type: floating point `3.0`"},
      {detail_text("filesCount", "3.5"), "invalid type: floating point `3.5`"},
      {detail_text("filesCount", "4294967296"), "invalid value: integer `4294967296`"},
      {detail_text("filesCount", "-1"), "invalid value: integer `-1`"},
      {detail_text("dependencies", R"([{"ref":"a/b","name":"B","range":"*","relation":"conflicts","satisfied":true}])"),
       "unknown variant `conflicts`, expected one of `required`, `optional`, `incompatible`"},
      {detail_text("kind"), "missing field `kind`"},
  };
  for (const auto& c : cases) {
    auto detail = LibraryModDetail::deserialize(parsed(c.text));
    ASSERT_FALSE(detail) << c.text;
    EXPECT_EQ(detail.error().message.substr(0, c.error.size()), c.error) << detail.error().message;
  }

  // Without "changelog" and "filesCount" and without the mod's "ref", the detail's own key is named.
  Members members = detail_members();
  std::erase_if(members, [](const auto& m) { return m.first == "changelog" || m.first == "filesCount" || m.first == "ref"; });
  auto detail = LibraryModDetail::deserialize(parsed(object_text(members)));
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().message, "missing field `changelog`");
}

TEST(LibraryModDetailRecord, FilesCountAtItsWidestReads) {
  auto detail = LibraryModDetail::deserialize(parsed(detail_text("filesCount", "4294967295", R"("unknown":{"x":1})")));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->files_count, 4294967295u);
}

}  // namespace
}  // namespace qv::backend
