#include <gtest/gtest.h>

#include "qv/core_types/web/revocation_records.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core_types {
namespace {

json::JsonValue parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::JsonValue();
}

std::string item(std::string_view severity_json, std::string_view extra = "") {
  return fmt::format(R"({{"fileSha256":"AB12","versionId":"v1","reason":"bad","severity":{},"createdAt":"yesterday"{}}})",
                     severity_json, extra);
}

// Records read as the program reads them: the stored "revocations.list" setting holds the list,
// and the list its items.
std::expected<RevocationList, json::Error> list_from(std::string_view list) {
  auto stored = stored_revocations_from_json_value(
      parse(R"({"list":)" + std::string(list) + R"(,"checkedAt":"2025-03-07T10:00:00Z"})"));
  if (!stored) return std::unexpected(stored.error());
  return stored->list;
}

std::expected<Revocation, json::Error> item_from(std::string_view item) {
  auto list = list_from(R"({"generatedAt":"g","items":[)" + std::string(item) + R"(],"keyId":"k"})");
  if (!list) return std::unexpected(list.error());
  return list->items.at(0);
}

TEST(RevocationRecords, SeverityNamesNeverFailButOtherKindsDo) {
  struct Case {
    std::string severity;
    std::optional<RevocationSeverity> read;
  } cases[] = {
      {R"("low")", RevocationSeverity::Low},          {R"("high")", RevocationSeverity::High},
      {R"("critical")", RevocationSeverity::Critical}, {R"("medium")", RevocationSeverity::Critical},
      {R"("")", RevocationSeverity::Critical},         {R"("High")", RevocationSeverity::Critical},
      {R"({"low":null})", std::nullopt},               {R"({"whatever":null})", std::nullopt},
      {"2", std::nullopt},                             {"null", std::nullopt},
      {R"(["low"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = item_from(item(c.severity));
    ASSERT_EQ(r.has_value(), c.read.has_value()) << c.severity;
    if (r) {
      EXPECT_EQ(r->severity, *c.read) << c.severity;
    }
  }
  EXPECT_EQ(item_from(item("2")).error().message,
            "invalid type: integer `2`, expected a string");
}

TEST(RevocationRecords, RevocationKeepsTextsAsGivenAndLeavesOutAnAbsentWithdrawal) {
  auto r = item_from(item(R"("low")", ""));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->active());
  EXPECT_EQ(r->file_sha256, "AB12");  // upper case kept
  EXPECT_EQ(r->created_at, "yesterday");
  EXPECT_EQ(json::to_compact(revocation_to_json_value(*r)),
            R"({"createdAt":"yesterday","fileSha256":"AB12","reason":"bad","severity":"low","versionId":"v1"})");
  // A withdrawal that stands is a string: null is refused like any other non-text.
  for (std::string_view extra : {R"(,"withdrawnAt":null)", R"(,"withdrawnAt":3)"}) {
    auto refused = item_from(item(R"("low")", extra));
    ASSERT_FALSE(refused) << extra;
    EXPECT_TRUE(refused.error().message.starts_with("invalid type: ")) << refused.error().message;
    EXPECT_TRUE(refused.error().message.ends_with("expected a string")) << refused.error().message;
  }
  auto withdrawn = item_from(item(R"("low")", R"(,"withdrawnAt":"later","other":[1])"));
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(withdrawn->withdrawn_at, "later");
  EXPECT_FALSE(withdrawn->active());
  EXPECT_EQ(json::to_compact(revocation_to_json_value(*withdrawn)),
            R"({"createdAt":"yesterday","fileSha256":"AB12","reason":"bad","severity":"low","versionId":"v1",)"
            R"("withdrawnAt":"later"})");
  EXPECT_EQ(item_from(R"({"fileSha256":"a","versionId":"v","reason":"r","severity":"low","createdAt":5})")
                .error()
                .message,
            "invalid type: integer `5`, expected a string");
}

TEST(RevocationRecords, ListAndStoredValueReadingRules) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {R"({"generatedAt":"g","items":[],"keyId":"k"})", ""},
      {R"({"generatedAt":"g","items":[]})", "missing field `keyId`"},
      {R"({"generatedAt":7,"items":[],"keyId":"k"})", "invalid type: integer `7`, expected a string"},
      {R"({"generatedAt":"g","keyId":"k"})", "missing field `items`"},
      {R"(["g",[],"k"])", "invalid type: sequence, expected struct RevocationList"},
      {R"("g")", "invalid type: string \"g\", expected struct RevocationList"},
      {R"({"generatedAt":"g","items":[1],"keyId":"k"})", "invalid type: integer `1`, expected struct Revocation"},
      {R"({"generatedAt":"g","items":[["a","v","r","low","c"]],"keyId":"k"})", "invalid type: sequence, expected struct Revocation"},
  };
  for (const auto& c : cases) {
    auto r = list_from(c.text);
    EXPECT_EQ(r ? "" : r.error().message, c.error) << c.text;
  }
  auto list = list_from(R"({"generatedAt":"g","items":[],"keyId":"k"})");
  EXPECT_EQ(list->key_id, "k");

  std::string good_list = R"({"generatedAt":"g","items":[],"keyId":"k"})";
  struct StoredCase {
    std::string text;
    std::string error;
  } stored[] = {
      {R"({"list":)" + good_list + R"(,"checkedAt":"2025-03-07T10:00:00Z"})", ""},
      {R"({"list":)" + good_list + R"(,"etag":null,"checkedAt":"2025-03-07T10:00:00+02:00"})", ""},
      {R"({"list":)" + good_list + R"(,"checkedAt":"soon"})", "soon"},  // any reading failure
      {R"({"list":)" + good_list + R"(,"checkedAt":1})", "invalid type: integer `1`, expected an RFC 3339 date-time"},
      {R"({"list":)" + good_list + R"(})", "missing field `checkedAt`"},
      {"[" + good_list + "]", "invalid type: sequence, expected struct StoredRevocations"},
  };
  for (const auto& c : stored) {
    auto r = stored_revocations_from_json_value(parse(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << " " << r.error().to_string();
    } else if (c.error == "soon") {
      EXPECT_FALSE(r) << c.text;
    } else {
      EXPECT_EQ(r ? "" : r.error().message, c.error) << c.text;
    }
  }
}

TEST(RevocationRecords, StoredValueRoundTrips) {
  StoredRevocations s;
  s.list.generated_at = "2025-03-07T09:00:00Z";
  s.list.key_id = "key-1";
  s.list.items.push_back({"ABCD", "v1", "malware", RevocationSeverity::High, "2025-03-07T08:00:00Z", std::nullopt});
  s.list.items.push_back({"ef", "v2", "pulled", RevocationSeverity::Low, "c", "w"});
  s.checked_at = platform::parse_rfc3339("2025-03-07T10:00:00.5Z").value();
  json::JsonValue written = stored_revocations_to_json_value(s);
  EXPECT_EQ(written.find("checkedAt")->as_string() ? *written.find("checkedAt")->as_string() : "",
            "2025-03-07T10:00:00.500Z");
  EXPECT_TRUE(written.find("etag")->is_null());
  auto back = stored_revocations_from_json_value(written);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);
  s.etag = "\"abc\"";
  EXPECT_EQ(*stored_revocations_from_json_value(stored_revocations_to_json_value(s)), s);
}

TEST(RevocationRecords, NoticeListFailsAsAWhole) {
  std::string good = R"({"install":"i1","ref":"alice/cars","versionId":"v1","reason":"r","severity":"nope",)"
                     R"("revokedAt":"a","withdrawnAt":"b"})";
  auto notices = reinstated_notices_from_json_value(parse("[" + good + "]"));
  ASSERT_TRUE(notices) << notices.error().to_string();
  ASSERT_EQ(notices->size(), 1u);
  EXPECT_EQ((*notices)[0].severity, RevocationSeverity::Critical);
  EXPECT_EQ((*notices)[0].ref.to_string(), "alice/cars");
  EXPECT_EQ(*reinstated_notices_from_json_value(reinstated_notices_to_json_value(*notices)), *notices);

  std::string no_slash = good;
  no_slash.replace(no_slash.find("alice/cars"), 10, "alicecars");
  EXPECT_FALSE(reinstated_notices_from_json_value(parse("[" + good + "," + no_slash + "]")));
  std::string no_install = good;
  no_install.replace(0, std::string(R"({"install":"i1",)").size(), "{");
  EXPECT_EQ(reinstated_notices_from_json_value(parse("[" + no_install + "]")).error().message,
            "missing field `install`");
}

TEST(RevocationMatching, VersionIdOrPackageDigest) {
  Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(0xa0 + i % 16);
  const std::string hex = digest_hex(digest);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string file_sha256;
    std::string revoked_id;
    std::optional<Digest> installed_digest;
    bool matches;
  } cases[] = {
      {"00", "v1", std::nullopt, true},          // same version id
      {"00", "V1", std::nullopt, false},         // ids are exact texts
      {" " + upper + "\t", "other", digest, true},
      {hex, "other", std::nullopt, false},       // no digest known: only the id counts
      {hex.substr(1), "other", digest, false},
      {"", "other", digest, false},
  };
  for (const auto& c : cases) {
    Revocation r{c.file_sha256, c.revoked_id, "r", RevocationSeverity::Low, "c", std::nullopt};
    EXPECT_EQ(r.matches("v1", c.installed_digest), c.matches) << c.file_sha256 << " " << c.revoked_id;
  }
}

TEST(RevocationMatching, FetchedListPredatesTheStoredOnesNewestEvent) {
  auto list = [](std::string generated, std::vector<std::pair<std::string, std::optional<std::string>>> times) {
    RevocationList l;
    l.generated_at = std::move(generated);
    for (auto& [created, withdrawn] : times) {
      l.items.push_back({"", "v", "r", RevocationSeverity::Low, created, withdrawn});
    }
    return l;
  };
  const auto stored = list("2025-03-07T12:00:00Z", {{"2025-03-07T08:00:00Z", " 2025-03-07T10:00:00Z "}, {"x", {}}});
  struct Case {
    std::string generated;
    bool older;
  } cases[] = {
      {"2025-03-07T09:59:00Z", true},
      {"2025-03-07T10:00:00Z", false},
      {"2025-03-07T11:00:00+02:00", true},  // 09:00 UTC
      {"2025-03-07T11:00:00Z", false},      // the stored list's own generatedAt takes no part
      {"not a time", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.generated, {}).predates(stored), c.older) << c.generated;
  EXPECT_FALSE(list("2000-01-01T00:00:00Z", {}).predates(list("g", {})));
  EXPECT_FALSE(list("2000-01-01T00:00:00Z", {}).predates(list("g", {{"nope", "never"}})));
}

}  // namespace
}  // namespace qv::core_types
