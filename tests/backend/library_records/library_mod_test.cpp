#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/library_mod.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {
namespace {

using test::mod_text;
using test::parsed;

// Reads from JSON text in one pass and from a parsed value; both must give the same outcome. A
// parsed value holds a repeated key once, so texts with one are read from the text only.
json::Result<LibraryMod> read_mod(const std::string& text, bool text_only = false) {
  auto from_text = json::from_text<LibraryMod>(text);
  auto value = json::parse(text);
  if (value && !text_only) {
    auto from_value = LibraryMod::deserialize(*value);
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
      EXPECT_EQ(*from_text, *from_value);
    }
  }
  return from_text;
}

std::string written(const LibraryMod& mod) {
  std::string out;
  write_library_mod(mod, out);
  return out;
}

TEST(LibraryModRecord, RequiredKeysAloneReadAndWriteBackWith21Members) {
  auto mod = read_mod(mod_text());
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->ref, "ab/cd");
  EXPECT_EQ(mod->kind, ModKind::AssetPack);
  EXPECT_EQ(mod->tags, (std::vector<std::string>{"roads", "hd"}));
  EXPECT_EQ(mod->updated_at, "2025-03-08T16:00:00.250Z");
  EXPECT_FALSE(mod->thumbnail_url || mod->update_available || mod->verified_creator || mod->scan_status ||
               mod->update_policy || mod->rollback_to);
  EXPECT_EQ(written(*mod),
            R"({"ref":"ab/cd","source":"platform","name":"Better Roads","summary":"Smoother asphalt",)"
            R"("thumbnailUrl":null,"categories":["vehicles"],"tags":["roads","hd"],"kind":"asset-pack",)"
            R"("version":"1.2.0","versionId":"v-12","enabled":true,"compat":"compatible","updateAvailable":null,)"
            R"("pinned":false,"hasCode":false,"author":"Ab","sizeBytes":2048,"installedAt":"2025-03-07T16:00:00Z",)"
            R"("updatedAt":"2025-03-08T16:00:00.250Z","loadOrder":3,"rollbackTo":null})");
  EXPECT_EQ(json::parse(written(*mod))->as_object()->size(), 21u);
}

TEST(LibraryModRecord, OptionalKeysReadAndWriteByTheirRules) {
  auto mod = read_mod(mod_text("", "",
                               R"("thumbnailUrl":"https://x/t.png","updateAvailable":"1.3.0","verifiedCreator":false,)"
                               R"("scanStatus":{"flagged":null},"updatePolicy":null,"rollbackTo":"1.1.0","extra":[1,{}])"));
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->verified_creator, false);
  EXPECT_EQ(mod->scan_status, ScanStatus::Flagged);
  EXPECT_FALSE(mod->update_policy);
  auto text = written(*mod);
  EXPECT_NE(text.find(R"("loadOrder":3,"verifiedCreator":false,"scanStatus":"flagged","rollbackTo":"1.1.0"})"),
            std::string::npos)
      << text;
  auto again = read_mod(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *mod);
}

TEST(LibraryModRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
    bool text_only = false;
  };
  const Case cases[] = {
      {"{}", "missing field `ref`"},
      {mod_text("ref"), "missing field `ref`"},
      {mod_text("ref", "", R"("Ref":"ab/cd")"), "missing field `ref`"},
      {mod_text("summary", "null"), "invalid type: null"},
      {mod_text("compat", "null"), ""},
      {mod_text("categories", "null"), "invalid type: null"},
      {mod_text("categories", "[1]"), "invalid type: integer `1`"},
      {mod_text("loadOrder", "4294967296"), "invalid value: integer `4294967296`"},
      {mod_text("loadOrder", "-1"), "invalid value: integer `-1`"},
      {mod_text("loadOrder", "1.0"), "invalid type: floating point `1.0`"},
      {mod_text("loadOrder", "1e0"), "invalid type: floating point `1.0`"},
      {mod_text("loadOrder", "1.5"), "invalid type: floating point `1.5`"},
      {mod_text("sizeBytes", "18446744073709551616"), "invalid type"},
      {mod_text("sizeBytes", R"("2048")"), "invalid type: string \"2048\""},
      {mod_text("kind", R"("Script")"), "unknown variant `Script`"},
      {mod_text("source", R"({"local":1})"), "invalid type: integer `1`, expected unit"},
      {mod_text("source", R"({"local":null,"platform":null})"), ""},
      {mod_text("", "", R"("thumbnailUrl":null,"thumbnailUrl":"https://x")"), "duplicate field `thumbnailUrl`", true},
      {mod_text("", "", R"("ref":"ab/cd")"), "duplicate field `ref`", true},
      {"[]", "invalid length 0, expected struct LibraryMod with 24 elements"},
      {R"("ab/cd")", "invalid type: string \"ab/cd\", expected struct LibraryMod"},
  };
  for (const auto& c : cases) {
    auto mod = read_mod(c.text, c.text_only);
    ASSERT_FALSE(mod) << c.text;
    EXPECT_EQ(mod.error().message.substr(0, c.error.size()), c.error) << c.text << "\n" << mod.error().message;
  }
}

TEST(LibraryModRecord, AnEnumerationGivenAsItsOneKeyHoldingNullReadsAsItsName) {
  auto mod = read_mod(mod_text("source", R"({"local":null})"));
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->source, ModSource::Local);
}

TEST(LibraryModRecord, WidestNumbersAndRepeatedUnlistedKeysRead) {
  auto mod = read_mod(mod_text("sizeBytes", "18446744073709551615", R"("x":1,"x":"again","loadOrder ":[])"));
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->size_bytes, 18446744073709551615u);
  mod = read_mod(mod_text("loadOrder", "4294967295"));
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->load_order, 4294967295u);
}

TEST(LibraryModRecord, ArrayFormNeedsTwentyValuesAndTakesAtMost24) {
  const std::string head =
      R"(["ab/cd","local","N","S",null,[],[],"config","1.0.0","v1",false,"unknown",null,false,true,"A",0,"",)"
      R"("")";
  auto twenty = head + R"(,0])";
  auto mod = read_mod(twenty);
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->source, ModSource::Local);
  EXPECT_FALSE(mod->verified_creator || mod->scan_status || mod->update_policy || mod->rollback_to);

  mod = read_mod(head + "]");
  ASSERT_FALSE(mod);
  EXPECT_EQ(mod.error().message.substr(0, 19), "invalid length 19, ") << mod.error().message;

  auto twenty_four = head + R"(,0,true,"clean","auto","0.9.0"])";
  mod = read_mod(twenty_four);
  ASSERT_TRUE(mod) << mod.error().to_string();
  EXPECT_EQ(mod->update_policy, UpdatePolicy::Auto);
  auto twenty_five = head + R"(,0,true,"clean","auto","0.9.0",null])";
  EXPECT_FALSE(read_mod(twenty_five));
}

TEST(LibraryModRecord, TextErrorsCarryTheirPosition) {
  auto mod = json::from_text<LibraryMod>(mod_text("loadOrder", "-1"));
  ASSERT_FALSE(mod);
  EXPECT_TRUE(mod.error().has_position());
}

TEST(LibraryModRecord, AListFailsAtItsFirstBadElement) {
  auto list_of = [](const std::string& text) -> json::Result<std::vector<LibraryMod>> {
    std::vector<LibraryMod> out;
    if (auto read = json::read_text(text, [&](json::Reader& r) { return read_library_mod_items(r, out); }); !read) {
      return std::unexpected(std::move(read.error()));
    }
    return out;
  };
  auto list = list_of("[" + mod_text() + "," + mod_text("name") + "]");
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message.starts_with("missing field `name`")) << list.error().to_string();
  list = list_of("[" + mod_text() + "," + mod_text() + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_FALSE(list_of(mod_text()));
}

TEST(LibraryModRecord, TheModsListItemsAreReadInOnePassFromTheText) {
  // Read straight from the text: a key repeated inside an item is refused (a tree built first
  // would keep one of the two) and the error says where.
  std::string item = mod_text();
  item.insert(1, R"("ref":"zz/zz",)");
  const std::string answer =
      R"({"items":[)" + item + R"(],"counts":{"all":1,"enabled":1,"disabled":0,"updates":0},"total":1})";
  auto read = json::from_text<ModsListResponse>(answer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("duplicate field `ref`")) << read.error().to_string();
  EXPECT_TRUE(read.error().has_position());
}

}  // namespace
}  // namespace qv::backend
