#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::manifest {
namespace {

TEST(ValidateIssue, PointersEscapeTildeFirstThenSlash) {
  EXPECT_EQ(child_pointer("/links", "a/b~c"), "/links/a~1b~0c");
  EXPECT_EQ(child_pointer("", "~1"), "/~01");
  EXPECT_EQ(child_pointer("", "name"), "/name");
  EXPECT_EQ(index_pointer("/tags", 2), "/tags/2");
  EXPECT_EQ(index_pointer("/authors", 0), "/authors/0");
}

TEST(ValidateChecks, TypeMismatchAndOptionalLookups) {
  auto v = json::parse(R"({"s":true,"b":"x","a":null,"ok":"y"})");
  const json::Object& o = *v->as_object();
  IssueList issues;
  EXPECT_EQ(get_optional_string(issues, o, "/links", "s"), nullptr);
  EXPECT_FALSE(get_optional_bool(issues, o, "/links", "b").has_value());
  EXPECT_EQ(get_optional_array(issues, o, "/links", "a"), nullptr);
  EXPECT_EQ(get_optional_string(issues, o, "/links", "missing"), nullptr);
  ASSERT_NE(get_optional_string(issues, o, "/links", "ok"), nullptr);
  report_missing_field(issues, "", "name");
  const IssueList expected = {
      ManifestIssue::error("field.type", "/links/s", "expected a string, found a boolean"),
      ManifestIssue::error("field.type", "/links/b", "expected a boolean, found a string"),
      ManifestIssue::error("field.type", "/links/a", "expected an array, found null"),
      ManifestIssue::error("field.required", "/name", "`name` is required"),
  };
  EXPECT_EQ(issues, expected);
  EXPECT_EQ(json_kind_name(json::JsonValue(1.5)), "a number");
  EXPECT_EQ(json_kind_name(json::JsonValue(json::Object{})), "an object");
}

TEST(ValidateChecks, ArrayLengthBoundsAreInclusive) {
  IssueList issues;
  EXPECT_TRUE(check_array_length(issues, "/categories", 1, 1, 3, "categories"));
  EXPECT_TRUE(check_array_length(issues, "/categories", 3, 1, 3, "categories"));
  EXPECT_FALSE(check_array_length(issues, "/categories", 4, 1, 3, "categories"));
  EXPECT_FALSE(check_array_length(issues, "/authors", 0, 1, 32, "author(s)"));
  const IssueList expected = {
      ManifestIssue::error("array.length", "/categories", "allows at most 3 categories, found 4"),
      ManifestIssue::error("array.length", "/authors", "needs at least 1 author(s), found 0"),
  };
  EXPECT_EQ(issues, expected);
}

TEST(ValidateChecks, HttpsUrlRule) {
  const std::string long_ok = "https://example.com/" + std::string(2048 - 20, 'a');
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com", true},
      {"https://example.com:8443/path?q=1#f", true},
      {"https://[::1]/x", true},
      {"https://example.com/caf\xc3\xa9", true},
      {long_ok, true},
      {long_ok + "a", false},
      {"HTTPS://example.com", false},
      {"http://example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://.example.com", false},
      {"https://user@example.com", false},
      {"https://exa%6dple.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\xc2\xa0" "b", false},
      {"https://ex\xc3\xa4mple.com", false},
      {"https://example.com/\x7f", false},
      {"https:/", false},
  };
  for (const auto& c : cases) {
    IssueList issues;
    check_https_url(issues, "/links/homepage", c.url);
    EXPECT_EQ(issues.empty(), c.ok) << c.url;
    if (!issues.empty()) {
      EXPECT_EQ(issues[0].code, "url.invalid");
      EXPECT_EQ(issues[0].path, "/links/homepage");
    }
  }
  IssueList issues;
  check_https_url(issues, "/links/source", "ftp://x");
  EXPECT_EQ(issues.at(0).message, "`ftp://x` must be an absolute https:// URL");
}

TEST(ValidateChecks, UnlistedFieldsWarnExceptCustomOnes) {
  const std::string long_key(100, 'k');
  auto v = json::parse(R"({"x-notes":1,"x-":2,"X-notes":3,"notes":4,"xnotes":5,"homepage":6,")" + long_key + R"(":7})");
  const std::string_view allowed[] = {"homepage"};
  IssueList issues;
  warn_unlisted_fields(issues, *v->as_object(), "/links", allowed);
  ASSERT_EQ(issues.size(), 4u);
  EXPECT_EQ(issues[0].path, "/links/X-notes");
  EXPECT_EQ(issues[0].severity, IssueSeverity::warning);
  EXPECT_EQ(issues[0].message, "unknown field `X-notes` is ignored (use an `x-` prefix for custom fields)");
  EXPECT_EQ(issues[1].path, "/links/" + long_key);
  EXPECT_EQ(issues[1].message,
            "unknown field `" + std::string(80, 'k') + "\u2026` is ignored (use an `x-` prefix for custom fields)");
  EXPECT_EQ(issues[2].path, "/links/notes");
  EXPECT_EQ(issues[3].path, "/links/xnotes");
}

TEST(ValidateChecks, DisplayTextRule) {
  struct Case {
    std::string text;
    std::size_t min;
    std::size_t max;
    bool single_line;
    std::string message;  // empty: passes
  };
  const Case cases[] = {
      {"   ", 1, 80, true, "name must not be empty"},
      {"ab", 3, 80, true, "name must be 3\u201380 characters, found 2"},
      {"  abc  ", 3, 5, true, "name must be 3\u20135 characters, found 3"},
      {" abc ", 3, 5, true, ""},
      {std::string(160, 's'), 1, 160, false, ""},
      {std::string(161, 's'), 1, 160, false, "name must be 1\u2013160 characters, found 161"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, 3, true, ""},
      {"", 0, 10, true, ""},
      {"a\tb", 1, 80, true, "name must be a single line of plain text (no line breaks or control characters)"},
      {"a\tb\nc", 1, 80, false, ""},
      {"a\rb", 1, 80, false, "name must not contain control characters"},
      {"a\xc2\x85" "b", 1, 80, false, "name must not contain control characters"},
      {"a\xc2\x85" "b", 1, 80, true, "name must be a single line of plain text (no line breaks or control characters)"},
  };
  for (const auto& c : cases) {
    IssueList issues;
    check_text(issues, "/name", c.text, c.min, c.max, "name", c.single_line);
    if (c.message.empty()) {
      EXPECT_TRUE(issues.empty()) << c.text;
    } else {
      ASSERT_EQ(issues.size(), 1u) << c.text;
      EXPECT_EQ(issues[0], ManifestIssue::error("text.invalid", "/name", c.message)) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::manifest
