// The page's profile record: the core's summary read back through its JSON value, the reader's
// rules, and the compact text of the answers.
#include "qv/backend/library_records/profile_record.hpp"

#include <gtest/gtest.h>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {
namespace {

using namespace std::chrono_literals;

platform::TimePoint at(std::string_view text) { return *platform::parse_rfc3339(text); }

core_types::ProfileSummary summary() {
  return core_types::ProfileSummary{"p1", "Main", std::nullopt, true, 3, 2, at("2026-01-02T03:04:05Z"),
                              at("2026-01-02T03:04:05Z") + 1500us};
}

TEST(ProfileRecord, TheSummaryReadsBackAsTheRecordAndIsWrittenInOrder) {
  auto profile = reshape_profile(summary());
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(*profile, (Profile{"p1", "Main", std::nullopt, true, 3, 2, "2026-01-02T03:04:05Z",
                               "2026-01-02T03:04:05.001500Z"}));
  std::string text;
  write_profile_json(*profile, text);
  EXPECT_EQ(text, R"({"id":"p1","name":"Main","description":null,"active":true,"modsCount":3,"enabledCount":2,)"
                  R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05.001500Z"})");

  // Fractions of 3, 6 and 9 digits; no entries gives zero counts; a description is escaped.
  auto other = summary();
  other.description = "for \"testing\"";
  other.mods_count = 0;
  other.enabled_count = 0;
  other.created_at += 250ms;
  other.updated_at = other.created_at + 7ns;
  auto listed = reshape_profiles({other});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(profiles_to_json(*listed),
            R"([{"id":"p1","name":"Main","description":"for \"testing\"","active":true,"modsCount":0,)"
            R"("enabledCount":0,"createdAt":"2026-01-02T03:04:05.250Z","updatedAt":"2026-01-02T03:04:05.250000007Z"}])");
  EXPECT_EQ(profiles_to_json(reshape_profiles({}).value()), "[]");
}

TEST(ProfileRecord, ACountPast32BitsIsAnUnexpectedShape) {
  auto huge = summary();
  huge.mods_count = 4'294'967'296ull;
  auto refused = reshape_profile(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::Internal);
  EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: ")) << refused.error().message;
  EXPECT_FALSE(refused.error().details);
  // One bad element fails the whole list.
  EXPECT_FALSE(reshape_profiles({summary(), huge}));
}

TEST(ProfileRecord, ReadingTheRecord) {
  struct Case {
    std::string_view value;
    std::optional<std::string_view> error;  // the message, or none when the value reads
  };
  const std::vector<Case> cases = {
      {R"({"id":"p","name":"n","active":false,"modsCount":1,"enabledCount":0,"createdAt":"a","updatedAt":"b"})",
       std::nullopt},
      {R"({"id":"p","name":"n","description":null,"active":false,"modsCount":1,"enabledCount":0,"createdAt":"a",)"
       R"("updatedAt":"b","extra":[1]})",
       std::nullopt},
      {R"({"id":"p","name":"n","active":false,"modsCount":1,"enabledCount":0,"createdAt":"a"})",
       "unexpected data shape: missing field `updatedAt`"},
      {R"({"id":"p","name":"n","active":false,"modsCount":-1,"enabledCount":0,"createdAt":"a","updatedAt":"b"})",
       "unexpected data shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto read = reshape<Profile>(*json::parse(c.value));
    if (!c.error) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_FALSE(read->description);
      EXPECT_EQ(read->mods_count, 1u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().message.starts_with(*c.error)) << read.error().message;
    }
  }
}

}  // namespace
}  // namespace qv::backend
