#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::manifest {
namespace {

const std::string kValid =
    R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"Roads.",)"
    R"("authors":[{"name":"Ana","url":"https://example.org/ana","role":"lead"}],"license":"MIT",)"
    R"("links":{"homepage":"https://example.org"},"kind":"asset-pack","categories":["world"],"tags":["roads"],)"
    R"("game":{"id":"gta6","builds":["1.0"]},"install":[{"from":"roads/","to":"mods:/roads/"}]})";

// The valid manifest with members replaced (a null value removes the member).
json::JsonValue with(std::initializer_list<std::pair<std::string, json::JsonValue>> changes) {
  json::JsonValue v = *json::parse(kValid);
  for (const auto& [key, value] : changes) {
    if (value.is_null()) {
      v.as_object()->erase(key);
    } else {
      v.as_object()->insert_or_assign(key, value);
    }
  }
  return v;
}

IssueList validate(const json::JsonValue& v) {
  ValidationState state;
  validate_manifest_value(state, v);
  return state.issues;
}

TEST(ValidateOutcome, ValidManifestDecodes) {
  auto outcome = parse_manifest_json(kValid);
  EXPECT_TRUE(outcome.issues.empty()) << (outcome.issues.empty() ? "" : outcome.issues[0].message);
  ASSERT_TRUE(outcome.valid);
  ASSERT_TRUE(outcome.manifest.has_value());
  EXPECT_EQ(outcome.manifest->name, "Road pack");
  auto again = outcome.manifest->to_json_value();
  EXPECT_TRUE(again.valid);
  auto result = std::move(outcome).into_result();
  EXPECT_TRUE(result.has_value());
}

TEST(ValidateOutcome, SizeLimitIsMeasuredBeforeTheByteOrderMark) {
  std::string exact = kValid + std::string(MAX_MANIFEST_BYTES - kValid.size(), ' ');
  ASSERT_EQ(exact.size(), MAX_MANIFEST_BYTES);
  EXPECT_TRUE(parse_manifest_json(exact).valid);
  auto over = parse_manifest_json(exact + " ");
  EXPECT_EQ(over.issues, IssueList{ManifestIssue::error("json.too_large", "",
                                                         "quorvel.json is 1048577 bytes, the limit is 1048576")});
  EXPECT_FALSE(over.manifest.has_value());
  // Not read at all: a too-large text that is no JSON still gives the size issue alone.
  EXPECT_EQ(parse_manifest_json(std::string(MAX_MANIFEST_BYTES + 1, '{')).issues.size(), 1u);
  std::string bom = "\xEF\xBB\xBF" + kValid;
  EXPECT_TRUE(parse_manifest_json(bom).valid);
  std::string bom_over = "\xEF\xBB\xBF" + kValid + std::string(MAX_MANIFEST_BYTES - 2 - kValid.size(), ' ');
  ASSERT_EQ(bom_over.size(), MAX_MANIFEST_BYTES + 1);
  EXPECT_EQ(parse_manifest_json(bom_over).issues.at(0).code, "json.too_large");
}

TEST(ValidateOutcome, SyntaxFaults) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "quorvel.json is not valid JSON: EOF while parsing a value at line 1 column 0"},
      {kValid + "{}", "quorvel.json is not valid JSON: trailing characters at line 1 column " +
                          std::to_string(kValid.size() + 1)},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "quorvel.json is not valid JSON: expected value at line 1 column 1"},
      {" \xEF\xBB\xBF{}", "quorvel.json is not valid JSON: expected value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto outcome = parse_manifest_json(c.text);
    EXPECT_EQ(outcome.issues, IssueList{ManifestIssue::error("json.syntax", "", c.message)}) << c.text;
  }
  EXPECT_TRUE(parse_manifest_json(kValid + "\n\n\r\n").valid);

  // The manifest object is the first level: a custom member may hold 126 nested arrays (127
  // levels), and one more is the reader's recursion limit.
  const auto deep = [](std::size_t arrays) {
    std::string text = kValid;
    text.insert(1, R"("x-deep":)" + std::string(arrays, '[') + std::string(arrays, ']') + ",");
    return text;
  };
  EXPECT_TRUE(parse_manifest_json(deep(126)).valid);
  EXPECT_EQ(parse_manifest_json(deep(127)).issues,
            IssueList{ManifestIssue::error(
                "json.syntax", "", "quorvel.json is not valid JSON: recursion limit exceeded at line 1 column 137")});
}

TEST(ValidateOutcome, RepeatedKeyKeepsTheLastValue) {
  std::string text = kValid;
  text.insert(1, R"("name":"First name",)");
  auto outcome = parse_manifest_json(text);
  ASSERT_TRUE(outcome.valid);
  EXPECT_EQ(outcome.manifest->name, "Road pack");
}

TEST(ValidateOutcome, IssuesAreSortedErrorsFirstKeepingTheirOrder) {
  IssueList found = {
      ManifestIssue::warning("w1", "", ""), ManifestIssue::error("e1", "", ""), ManifestIssue::warning("w2", "", ""),
      ManifestIssue::error("e2", "", ""),   ManifestIssue::warning("w3", "", ""),
  };
  auto outcome = finish_manifest_outcome(std::nullopt, found);
  std::string order;
  for (const auto& i : outcome.issues) order += i.code + " ";
  EXPECT_EQ(order, "e1 e2 w1 w2 w3 ");
  EXPECT_FALSE(outcome.valid);
  auto warnings_only = finish_manifest_outcome(std::nullopt, {ManifestIssue::warning("w", "", "")});
  EXPECT_TRUE(warnings_only.valid);
  auto result = std::move(outcome).into_result();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().size(), 5u);
}

TEST(ValidateManifest, RootAndSchemaVersion) {
  EXPECT_EQ(validate(*json::parse("[1]")),
            IssueList{ManifestIssue::error("field.type", "", "expected an object, found an array")});
  // An unsupported version ends the run, whatever else is wrong.
  for (const char* version : {"4", "-1", "18446744073709551615"}) {
    auto v = *json::parse(std::string(R"({"schemaVersion":)") + version + R"(,"name":1,"bogus":2})");
    EXPECT_EQ(validate(v), IssueList{ManifestIssue::error(
                               "schema_version.unsupported", "/schemaVersion",
                               std::string("schemaVersion ") + version +
                                   " is not supported (this validator understands versions 1, 2 and 3)")});
  }
  auto issues = validate(with({{"schemaVersion", 2.0}}));
  EXPECT_EQ(issues, IssueList{ManifestIssue::error("field.type", "/schemaVersion",
                                                   "expected the integer 1, 2 or 3, found a number")});
}

TEST(ValidateManifest, IdentityMembers) {
  struct Case {
    json::JsonValue manifest;
    IssueList issues;
  };
  const auto e = ManifestIssue::error;
  const auto w = ManifestIssue::warning;
  const Case cases[] = {
      {with({{"x-notes", 1}, {"X-notes", 1}, {"notes", 1}}),
       {w("field.unknown", "/X-notes", "unknown field `X-notes` is ignored (use an `x-` prefix for custom fields)"),
        w("field.unknown", "/notes", "unknown field `notes` is ignored (use an `x-` prefix for custom fields)")}},
      {with({{"$schema", 5}}), {e("field.type", "/$schema", "expected a string, found a number")}},
      {with({{"id", "loader:asi"}}),
       {e("id.invalid", "/id",
          "`loader:asi` is not a valid id: expected `owner/slug` with lowercase letters, digits and dashes (the "
          "`loader:`, `launcher:` and `game:` namespaces are reserved)")}},
      {with({{"id", "Owner/slug"}}),
       {e("id.invalid", "/id",
          "`Owner/slug` is not a valid id: expected `owner/slug` with lowercase letters, digits and dashes")}},
      {with({{"name", "ab"}}), {e("text.invalid", "/name", "name must be 3\u201380 characters, found 2")}},
      {with({{"summary", std::string(160, 's')}}), {}},
      {with({{"summary", std::string(161, 's')}}),
       {e("text.invalid", "/summary", "summary must be 1\u2013160 characters, found 161")}},
      {with({{"version", "1.2"}}),
       {e("version.invalid", "/version",
          "`1.2` is not a semver 2.0 version (e.g. 1.2.3 or 2.0.0-beta.1): unexpected end of input while parsing "
          "minor version number")}},
      {with({{"authors", json::Array{}}}), {e("array.length", "/authors", "needs at least 1 author(s), found 0")}},
      {with({{"authors", json::array("Ana", json::Object{{"url", "http://x.org"}, {"nick", "a"}})}}),
       {e("field.type", "/authors/0", "expected an object, found a string"),
        w("field.unknown", "/authors/1/nick", "unknown field `nick` is ignored (use an `x-` prefix for custom fields)"),
        e("field.required", "/authors/1/name", "`name` is required"),
        e("url.invalid", "/authors/1/url", "`http://x.org` must be an absolute https:// URL")}},
      {with({{"links", json::Object{{"a/b~c", "x"}, {"source", "https://e.org/s"}, {"donate", 1}}}}),
       {w("field.unknown", "/links/a~1b~0c", "unknown field `a/b~c` is ignored (use an `x-` prefix for custom fields)"),
        e("field.type", "/links/donate", "expected a string, found a number")}},
      {with({{"links", "https://e.org"}}), {e("field.type", "/links", "expected an object, found a string")}},
      {with({{"kind", "Plugin"}}),
       {e("enum.invalid", "/kind",
          "`Plugin` is not a valid kind; allowed: asset-pack, config, script, plugin, library, loader, bundle, "
          "launcher")}},
      {with({{"categories", json::array("ui", "ui", 3, "roads")}}),
       {e("array.length", "/categories", "allows at most 3 categories, found 4"),
        e("duplicate", "/categories/1", "`ui` is listed more than once"),
        e("field.type", "/categories/2", "expected a string, found a number"),
        e("enum.invalid", "/categories/3",
          "`roads` is not a valid category; allowed: vehicles, visuals, environment, gameplay, world, ui, audio, "
          "scripts, characters, weapons, tools")}},
      {with({{"tags", json::array("roads", "roads", "Roads", std::string(33, 'a'))}}),
       {w("duplicate", "/tags/1", "tag `roads` is listed more than once"),
        e("text.invalid", "/tags/2", "tag `Roads` must be 1\u201332 characters of lowercase letters, digits and dashes"),
        e("text.invalid", "/tags/3",
          "tag `" + std::string(33, 'a') + "` must be 1\u201332 characters of lowercase letters, digits and dashes")}},
      {with({{"id", nullptr}, {"name", nullptr}, {"license", nullptr}, {"kind", 7}}),
       {e("field.required", "/id", "`id` is required"), e("field.required", "/name", "`name` is required"),
        e("field.required", "/license", "`license` is required"),
        e("field.type", "/kind", "expected a string, found a number")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate(c.manifest), c.issues) << json::to_compact(c.manifest);
  }
}

}  // namespace
}  // namespace qv::manifest
