// The checks of the social and collection arguments, run before anything is sent.
#include "qv/backend/social/social_checks.hpp"

#include <gtest/gtest.h>

#include "qv/net/catalogue/collection_item_values.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string failure_text(const std::expected<std::string, AppError>& result) {
  return result ? "ok " + *result : "err " + result.error().message;
}

TEST(SocialChecks, PlatformIdsAreTrimmedAsciiWordsOfAtMost64Bytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string bad = "err That isn't a comment id.";
  const std::vector<Case> cases = {
      {"  c_1-A \n", "ok c_1-A"},
      {repeated("a", 64), "ok " + repeated("a", 64)},
      {repeated("a", 65), bad},
      {"", bad},
      {" \t ", bad},
      {".", bad},
      {"..", bad},
      {"a/b", bad},
      {"a b", bad},
      {"a.b", bad},
      {"\xC3\xA9t\xC3\xA9", bad},  // letters, but not ASCII ones
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(check_platform_id(c.text, "comment")), c.expected) << c.text;
  EXPECT_EQ(check_platform_id("x/y", "collection").error(),
            (AppError{ErrorCode::Validation, "That isn't a collection id.", std::nullopt}));
}

TEST(SocialChecks, CommentsCountCharactersNotBytes) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
  EXPECT_TRUE(check_comment_body(repeated(emoji, 5000)));
  EXPECT_EQ(failure_text(check_comment_body(repeated(emoji, 5001))), "err A comment can have at most 5000 characters.");
  EXPECT_EQ(failure_text(check_comment_body(" \n\t \n")), "err A comment can't be empty.");
  EXPECT_EQ(failure_text(check_comment_body("\n first\n\n second  \n")), "ok first\n\n second");
}

TEST(SocialChecks, CollectionNamesAreWordsJoinedByOneBlank) {
  auto fields = check_collection_fields("  Night \n  drives\t", std::string("  \n "));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name, "Night drives");
  EXPECT_FALSE(fields->description);  // blank counts as none
  EXPECT_EQ(check_collection_fields("a", std::string(" keep\n inner  ")).value().description, "keep\n inner");

  struct Case {
    std::string name;
    std::optional<std::string> description;
    std::string message;  // empty: accepted
  };
  const std::string e = "\xC3\xA9";  // one character, two bytes
  const std::vector<Case> cases = {
      {repeated(e, 80), std::nullopt, ""},
      {repeated(e, 81), std::nullopt, "Collection names can be at most 80 characters."},
      {"x", repeated(e, 1000), ""},
      {"x", repeated(e, 1001), "Descriptions can be at most 1000 characters."},
      // The name is checked first.
      {" \n ", repeated("d", 1001), "A collection needs a name."},
  };
  for (const auto& c : cases) {
    auto checked = check_collection_fields(c.name, c.description);
    EXPECT_EQ(checked ? "" : checked.error().message, c.message) << c.name.size();
  }
}

TEST(SocialChecks, ItemListsKeepTheFirstItemOfEachMod) {
  auto item = [](std::string mod_ref, std::string version_id, std::optional<std::map<std::string, json::JsonValue>> options = {}) {
    return CollectionItemInput{std::move(mod_ref), std::move(version_id), "1.0.0", std::move(options)};
  };
  auto kept = check_collection_items({
      item("Alice/Cars", " v1 ", std::map<std::string, json::JsonValue>{}),
      item("alice/CARS ", "v2"),  // the same mod in other ASCII case
      item(" ", "v3", std::map<std::string, json::JsonValue>{{"b", json::JsonValue(true)}, {"a", json::JsonValue("x")}}),
      item("", "v3"),  // blank references are keyed by their version id
      item("", "v4"),
  });
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::to_compact(net::social_items_to_json_array(*kept)),
            R"([{"options":{},"versionId":"v1"},{"options":{"a":"x","b":true},"versionId":"v3"},{"versionId":"v4"}])");

  // A bad version id fails the call even on an item that repeats an earlier mod.
  EXPECT_EQ(check_collection_items({item("a/b", "v1"), item("a/b", "v/2")}).error().message,
            "That isn't a version id.");
  // The count is taken before repeats go: 501 copies of one mod fail, 500 pass.
  std::vector<CollectionItemInput> many(501, item("a/b", "v1"));
  EXPECT_EQ(check_collection_items(many).error().message, "Collections hold at most 500 mods.");
  many.pop_back();
  EXPECT_EQ(check_collection_items(many).value().size(), 1u);
  EXPECT_TRUE(check_collection_items({}).value().empty());
}

TEST(SocialChecks, FormEncodingOfOnePathSegment) {
  EXPECT_EQ(form_encode("a b/c"), "a+b%2Fc");
  EXPECT_EQ(form_encode("aZ09-_.*"), "aZ09-_.*");
  EXPECT_EQ(form_encode("+~\xC3\xBC"), "%2B%7E%C3%BC");
  EXPECT_EQ(form_encode(""), "");
}

}  // namespace
}  // namespace qv::backend
