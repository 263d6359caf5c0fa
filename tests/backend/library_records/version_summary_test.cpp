#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/catalogue_snippets.hpp"
#include "qv/backend/library_records/version_summary.hpp"

namespace qv::backend {
namespace {

using Field = VersionSummaryField;

Field from_bytes(std::string_view text) {
  return VersionSummary::field_from_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(VersionSummaryKeys, ExactWholeNamesOnly) {
  const std::pair<std::string_view, Field> cases[] = {
      {"id", Field::id},
      {"version", Field::version},
      {"channel", Field::channel},
      {"status", Field::status},
      {"publishedAt", Field::publishedAt},
      {"changelogExcerpt", Field::changelogExcerpt},
      {"gameBuilds", Field::gameBuilds},
      {"sizeBytes", Field::sizeBytes},
      {"hasCode", Field::hasCode},
      {"downloads", Field::downloads},
      {"yankReason", Field::yankReason},
      {"ID", Field::other},
      {"Id", Field::other},
      {" id", Field::other},
      {"id ", Field::other},
      {"published_at", Field::other},
      {"publishedat", Field::other},
      {"changelog", Field::other},
      {"versions", Field::other},
      {"", Field::other},
      {"compat", Field::other},
      {std::string_view("i\0d", 3), Field::other},
      {"\xff\xfe", Field::other},
  };
  for (auto [key, field] : cases) {
    EXPECT_EQ(VersionSummary::field_from_str(key), field) << key;
    EXPECT_EQ(from_bytes(key), field) << key;
  }
}

TEST(VersionSummaryRecord, DefaultsAndTheAnswerForms) {
  auto list = read_version_list_answer(
      R"({"items":[{"\u0069d":"v1","version":"1.0.0","publishedAt":"2025-01-01T00:00:00Z","compat":{"x":[1]},)"
      R"("x":1,"x":2}]})");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  const auto& v = list->front();
  EXPECT_EQ(v.id, "v1");
  EXPECT_FALSE(v.channel || v.status || v.changelog_excerpt || v.yank_reason);
  EXPECT_EQ(v.game_builds, "");
  EXPECT_EQ(v.size_bytes, 0u);
  EXPECT_EQ(v.downloads, 0u);
  EXPECT_FALSE(v.has_code);

  auto bare = read_version_list_answer(
      R"([["v2","2.0.0",null,"yanked","2025-02-01T00:00:00Z"],)"
      R"({"id":"v3","version":"3.0.0","publishedAt":"t","gameBuilds":"1.0.2","sizeBytes":7,"hasCode":true,)"
      R"("downloads":18446744073709551615,"yankReason":null,"channel":"beta"}])");
  ASSERT_TRUE(bare) << bare.error().to_string();
  ASSERT_EQ(bare->size(), 2u);
  EXPECT_EQ((*bare)[0].status, "yanked");
  EXPECT_EQ((*bare)[1].downloads, 18446744073709551615u);
  EXPECT_EQ((*bare)[1].channel, "beta");

  auto empty = read_version_list_answer("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(VersionSummaryRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"versions":[]})", "data did not match any variant of untagged enum Resp"},
      {R"("v1")", "data did not match any variant of untagged enum Resp"},
      {R"([{"id":"v1","version":"1","publishedAt":"t","sizeBytes":null}])", "invalid type: null"},
      {R"([{"id":"v1","version":"1","publishedAt":"t","gameBuilds":null}])", "invalid type: null"},
      {R"([{"id":"v1","version":"1","publishedAt":"t","downloads":-1}])", "invalid value: integer `-1`"},
      {R"([{"id":"v1","version":"1","publishedAt":"t","downloads":1.5}])", "invalid type: floating point `1.5`"},
      {R"([{"ID":"v1","version":"1","publishedAt":"t"}])", "missing field `id`"},
      {R"([{"id":"v1","version":"1","published_at":"t"}])", "missing field `publishedAt`"},
      {R"([{"id":"v1","channel":"c","status":"s","publishedAt":"t","changelogExcerpt":"c","gameBuilds":"",)"
       R"("sizeBytes":1,"hasCode":false,"downloads":1,"yankReason":null}])",
       "missing field `version`"},
      {R"([{"publishedAt":"t"}])", "missing field `id`"},
      {R"([{"id":"v1","version":"1","publishedAt":"t","id":"v2"}])", "duplicate field `id`"},
      {R"({"items":[{"id":"v1","version":"1","publishedAt":"t","hasCode":true,"hasCode":true}]})",
       "duplicate field `hasCode`"},
      {R"([["v1","1",null,null]])", "invalid length 4"},
      {R"([["v1","1",null,null,"t","c","",0,false,0,null,1]])", "invalid length"},
      {R"([{"id":"v1","version":"1","publishedAt":"t"},1])", "invalid type: integer `1`"},
  };
  for (const auto& c : cases) {
    auto list = read_version_list_answer(c.text);
    ASSERT_FALSE(list) << c.text;
    EXPECT_EQ(list.error().message.substr(0, c.error.size()), c.error) << list.error().message;
  }
}

TEST(CatalogueSnippets, RatingAndObjectReference) {
  auto rating = json::from_text<Rating>(R"({"avg":4,"count":12})");
  ASSERT_TRUE(rating) << rating.error().to_string();
  EXPECT_EQ(rating->avg, 4.0);
  std::string out;
  write_rating(*rating, out);
  EXPECT_EQ(out, R"({"avg":4.0,"count":12})");
  rating = json::from_text<Rating>(R"({"count":0})");
  ASSERT_TRUE(rating);
  out.clear();
  write_rating(*rating, out);
  EXPECT_EQ(out, R"({"avg":null,"count":0})");
  EXPECT_FALSE(json::from_text<Rating>(R"({"avg":4.5})"));
  EXPECT_FALSE(json::from_text<Rating>(R"({"count":4294967296})"));

  auto ref = json::from_text<RefParts>(R"({"owner":"ab","slug":"cd","id":7})");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->to_string(), "ab/cd");
  auto missing = json::from_text<RefParts>(R"({"owner":"ab"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.substr(0, 21), "missing field `slug`");
}

}  // namespace
}  // namespace qv::backend
