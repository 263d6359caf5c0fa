#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/library_answers.hpp"

namespace qv::backend {
namespace {

using test::parsed;

LibraryMod sample_mod() {
  auto mod = LibraryMod::deserialize(parsed(test::mod_text()));
  EXPECT_TRUE(mod);
  return mod ? *mod : LibraryMod{};
}

TEST(LibraryAnswers, EmptyListAndEmptyAnswers) {
  EXPECT_EQ(write_mods_list_answer({}),
            R"({"items":[],"counts":{"all":0,"enabled":0,"disabled":0,"updates":0},"total":0})");
  EXPECT_EQ(write_library_status_answer({}), "{}");
  EXPECT_EQ(kEmptyAnswer, "null");
  EXPECT_EQ(write_compat_tally_answer({"1.0.2.3", 4, 1}), R"({"build":"1.0.2.3","works":4,"broken":1})");
}

TEST(LibraryAnswers, TextsAreEscapedByteForByte) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97\""},
  };
  for (const auto& c : cases) {
    auto mod = sample_mod();
    mod.summary = c.text;
    std::string out;
    write_library_mod(mod, out);
    EXPECT_NE(out.find(R"("summary":)" + c.written + ","), std::string::npos) << out;
    auto again = LibraryMod::deserialize(parsed(out));
    ASSERT_TRUE(again) << out;
    EXPECT_EQ(again->summary, c.text);
  }
}

TEST(LibraryAnswers, ListItemsCountsAndWideSizes) {
  ModsListResponse answer;
  answer.items.push_back(sample_mod());
  answer.items[0].size_bytes = 5'000'000'000;
  answer.items[0].scan_status = ScanStatus::Flagged;
  answer.items.push_back(sample_mod());
  answer.items[1].update_policy = UpdatePolicy::Never;
  answer.items[1].verified_creator = true;
  answer.counts = {2, 1, 1, 0};
  answer.total = 4;
  auto text = write_mods_list_answer(answer);
  EXPECT_NE(text.find(R"("sizeBytes":5000000000,)"), std::string::npos);
  EXPECT_NE(text.find(R"("loadOrder":3,"scanStatus":"flagged","rollbackTo":null})"), std::string::npos);
  EXPECT_NE(text.find(R"("loadOrder":3,"verifiedCreator":true,"updatePolicy":"never","rollbackTo":null})"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(],"counts":{"all":2,"enabled":1,"disabled":1,"updates":0},"total":4})"));

  auto again = json::from_text<ModsListResponse>(text);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, answer);
  EXPECT_FALSE(json::from_text<ModsListResponse>(
      R"({"items":[],"counts":{"all":4294967296,"enabled":0,"disabled":0,"updates":0},"total":0})"));
}

TEST(LibraryAnswers, TheListReadsAlikeFromItsTextAndFromAValue) {
  // The mods list is read from its text (the counts by ModCounts::parse) and the empty answer from
  // a value (the items by read_library_mods_from_json, the counts by ModCounts::deserialize); both
  // follow the same rules.
  const std::string item = test::mod_text();
  struct Case {
    std::string answer;
    bool reads;
    std::string error;  // the start of the reader's message
  };
  const Case cases[] = {
      {R"({"items":[],"counts":{"all":3,"enabled":1,"disabled":2,"updates":1},"total":5})", true, ""},
      {R"({"total":5,"counts":[3,1,2,1],"other":[1],"items":[)" + item + "]}", true, ""},
      {R"([[],{"updates":1,"disabled":2,"enabled":1,"all":3},5])", true, ""},
      {R"({"items":[],"counts":{"all":3,"enabled":1,"disabled":2},"total":5})", false, "missing field `updates`"},
      {R"({"items":[],"counts":[3,1,2],"total":5})", false, "invalid length 3"},
      {R"({"items":[],"counts":[3,1,2,1,0],"total":5})", false, ""},  // each reader words it its own way
      {R"({"items":[],"counts":{"all":-1,"enabled":0,"disabled":0,"updates":0},"total":0})", false, "invalid value"},
      {R"({"items":[],"counts":{"all":1.5,"enabled":0,"disabled":0,"updates":0},"total":0})", false, "invalid type"},
      {R"({"items":[],"counts":"none","total":0})", false, "invalid type"},
      {R"({"items":{},"counts":[0,0,0,0],"total":0})", false, "invalid type"},
      {R"({"items":[)" + item + R"(,{}],"counts":[0,0,0,0],"total":0})", false, "missing field `ref`"},
      {R"({"items":[],"counts":[0,0,0,0]})", false, "missing field `total`"},
      {R"({"items":[],"counts":[0,0,0,0],"total":4294967296})", false, "invalid value"},
  };
  for (const auto& c : cases) {
    auto from_text = json::from_text<ModsListResponse>(c.answer);
    auto from_value = json::from_value<ModsListResponse>(parsed(c.answer));
    ASSERT_EQ(from_text.has_value(), c.reads) << c.answer;
    ASSERT_EQ(from_value.has_value(), c.reads) << c.answer;
    if (c.reads) {
      EXPECT_EQ(*from_text, *from_value) << c.answer;
      EXPECT_EQ(from_text->counts, (ModCounts{3, 1, 2, 1})) << c.answer;
    } else {
      EXPECT_TRUE(from_text.error().message.starts_with(c.error)) << c.answer << ": " << from_text.error().to_string();
      EXPECT_TRUE(from_value.error().message.starts_with(c.error)) << c.answer << ": " << from_value.error().to_string();
    }
  }
}

TEST(LibraryAnswers, TheRecordReadersOfTheListStandAlone) {
  auto counts = ModCounts::deserialize(parsed(R"({"all":2,"enabled":2,"disabled":0,"updates":0})"));
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (ModCounts{2, 2, 0, 0}));
  EXPECT_FALSE(ModCounts::deserialize(parsed("null")));
  auto text_counts = json::read_text(R"(  [7,3,4,1] )", [](json::Reader& reader) -> json::Status {
    auto read = ModCounts::parse(reader);
    if (!read) return std::unexpected(read.error());
    EXPECT_EQ(*read, (ModCounts{7, 3, 4, 1}));
    return {};
  });
  EXPECT_TRUE(text_counts);

  auto mods = read_library_mods_from_json(parsed("[" + test::mod_text() + "," + test::mod_text() + "]"));
  ASSERT_TRUE(mods);
  EXPECT_EQ(mods->size(), 2u);
  EXPECT_EQ(read_library_mods_from_json(parsed("[]"))->size(), 0u);
  auto refused = read_library_mods_from_json(parsed(test::mod_text()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("invalid type: map, expected a sequence")) << refused.error().to_string();
}

TEST(LibraryAnswers, StatusMapInByteOrderOfReferences) {
  std::map<std::string, LibraryStatus> statuses{
      {"ab/x", Installed{"1.0.0", true}},
      {"b/a", NotInstalled{}},
      {"ab-c/y", UpdateAvailable{"1.0.0", "2.0.0", false}},
      {"Zz/top", Pinned{"0.1.0", true}},
  };
  EXPECT_EQ(write_library_status_answer(statuses),
            R"({"Zz/top":{"status":"pinned","version":"0.1.0","enabled":true},)"
            R"("ab-c/y":{"status":"updateAvailable","version":"1.0.0","latest":"2.0.0","enabled":false},)"
            R"("ab/x":{"status":"installed","version":"1.0.0","enabled":true},"b/a":{"status":"notInstalled"}})");
}

TEST(LibraryAnswers, OptionValuesAreWrittenBare) {
  const std::pair<OptionValue, std::string> cases[] = {
      {OptionValue(true), "true"},
      {OptionValue(std::string("hd")), R"("hd")"},
      {OptionValue(std::vector<std::string>{}), "[]"},
      {OptionValue(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    write_option_value(value, out);
    EXPECT_EQ(out, text);
  }
  std::string out;
  JsonTextObject object(out);
  write_scan_status_field(object, std::nullopt);
  write_optional_bool_field(object, "verifiedCreator", std::nullopt);
  object.close();
  EXPECT_EQ(out, R"({"scanStatus":null,"verifiedCreator":null})");
}

}  // namespace
}  // namespace qv::backend
