#include "../../support/rfc3339_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "qv/core/session/session_records.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;

const std::string kRefreshToken = "rt_9f8e7d6c5b4a3210fedcba9876543210";

using qv::testing::at;

StoredSession sample_session() {
  StoredSession s;
  s.user = AuthUser{"u-1", "ada@example.com", std::nullopt, "Ada \"L\"\n", "https://a/x.png",
                    {UserRole::Creator, UserRole::Tester}};
  s.refresh_token = SecretText(kRefreshToken);
  s.signed_in_at = at("2024-05-01T16:00:00Z");
  s.last_refresh_ok_at = at("2024-05-01T16:00:00.5Z");
  s.last_active_at = at("2024-05-01T16:00:00.123456789Z");
  return s;
}

std::string session_text(std::string_view user, std::string_view rest) {
  return std::string(R"({"user":)") + std::string(user) + R"(,"refreshToken":")" + kRefreshToken + "\"" + std::string(rest) + "}";
}

constexpr std::string_view kUser = R"({"id":"u","email":"e"})";
constexpr std::string_view kTimes =
    R"(,"signedInAt":"2024-05-01T18:00:00+02:00","lastRefreshOkAt":"2024-05-01T16:00:00Z","lastActiveAt":"2024-05-01T16:00:00Z")";

TEST(SessionRecords, WritesCompactJsonInItsOrderAndReadsItBack) {
  const StoredSession s = sample_session();
  const std::string text = write_stored_session(s);
  EXPECT_EQ(text,
            R"({"user":{"id":"u-1","email":"ada@example.com","handle":null,"displayName":"Ada \"L\"\n",)"
            R"("avatarUrl":"https://a/x.png","roles":["creator","tester"]},"refreshToken":")" +
                kRefreshToken +
                R"(","signedInAt":"2024-05-01T16:00:00Z","lastRefreshOkAt":"2024-05-01T16:00:00.500Z",)"
                R"("lastActiveAt":"2024-05-01T16:00:00.123456789Z"})");
  auto back = read_stored_session(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);  // nanoseconds kept
}

TEST(SessionRecords, ReadingRules) {
  // An offset time reads as UTC; unknown keys are skipped whatever they hold.
  auto s = read_stored_session(session_text(kUser, std::string(kTimes) + R"(,"extra":{"a":[1,{}]})"));
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->signed_in_at, at("2024-05-01T16:00:00Z"));
  EXPECT_EQ(s->refresh_token.expose(), kRefreshToken);
  EXPECT_EQ(s->user, (AuthUser{"u", "e", std::nullopt, std::nullopt, std::nullopt, {}}));

  struct Case {
    std::string text;
    std::optional<AuthUser> user;  // none: refused with `error`
    std::string error = {};
  };
  const Case users[] = {
      {R"({"id":"u","email":"e","roles":["creator","tester"]})",
       AuthUser{"u", "e", {}, {}, {}, {UserRole::Creator, UserRole::Tester}}},
      {R"({"id":"u","email":"e","roles":[{"admin":null}],"handle":null,"displayName":"D"})",
       AuthUser{"u", "e", {}, "D", {}, {UserRole::Admin}}},
      {R"(["u","e",null,null,null])", AuthUser{"u", "e", {}, {}, {}, {}}},
      {R"(["u","e",null,null,null,["moderator"]])", AuthUser{"u", "e", {}, {}, {}, {UserRole::Moderator}}},
      {R"({"id":"u","email":"e","roles":null})", std::nullopt, "invalid type: null, expected a sequence at line 1 column 34"},
      {R"({"id":"u","email":"e","roles":["owner"]})", std::nullopt,
       "unknown variant, expected one of `creator`, `moderator`, `admin`, `tester` at line 1 column 38"},
      {R"({"id":"u","email":"e","roles":[{"admin":1}]})", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 41"},
      {R"(["u","e"])", std::nullopt, "invalid length 2, expected struct AuthUser with 6 elements at line 1 column 9"},
      {R"(["u","e",null,null,null,[],1])", std::nullopt, "trailing characters at line 1 column 28"},
      {R"({"id":"u"})", std::nullopt, "missing field `email` at line 1 column 10"},
      {R"("u")", std::nullopt, "invalid type: string, expected struct AuthUser at line 1 column 3"},
  };
  for (const auto& c : users) {
    auto u = read_auth_user(c.text);
    if (c.user) {
      ASSERT_TRUE(u) << c.text << ": " << u.error().to_string();
      EXPECT_EQ(*u, *c.user) << c.text;
    } else {
      ASSERT_FALSE(u) << c.text;
      EXPECT_EQ(u.error().to_string(), c.error) << c.text;
    }
  }

  const std::pair<std::string, std::string> sessions[] = {
      {R"({"user":{"id":"u","email":"e"},"user":{"id":"u","email":"e"}})", "duplicate field `user` at line 1 column 37"},
      {session_text(kUser, R"(,"signedInAt":"2024-05-01T16:00:00Z","lastRefreshOkAt":"2024-05-01T16:00:00Z")"),
       "missing field `lastActiveAt` at line 1 column 161"},
      {session_text(kUser, R"(,"signedInAt":1714579200)"), "invalid type: integer `1714579200`, expected an RFC 3339 date-time at line 1 column 107"},
      {R"([{"id":"u","email":"e"},"t","2024-05-01T16:00:00Z","2024-05-01T16:00:00Z"])",
       "invalid length 4, expected struct StoredSession with 5 elements at line 1 column 74"},
      {"null", "invalid type: null, expected struct StoredSession at line 1 column 4"},
  };
  for (const auto& [text, error] : sessions) {
    auto r = read_stored_session(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string(), error) << text;
  }
}

TEST(SessionRecords, ReadingErrorsNeverQuoteTheToken) {
  // The token lands wherever a string could be refused; no error may carry it.
  const std::string t = "\"" + kRefreshToken + "\"";
  const std::string texts[] = {
      session_text(kUser, R"(,"signedInAt":)" + t),
      session_text(t, ""),
      session_text(R"({"id":"u","email":"e","roles":[)" + t + "]}", ""),
      session_text(R"({"id":"u","email":"e","roles":[{)" + t + ":null}]}", ""),
      session_text(R"({"id":"u","email":"e","roles":)" + t + "}", ""),
      session_text(R"({"id":"u","email":"e","roles":[{"admin":)" + t + "}]}", ""),
      session_text(R"({"id":)" + t + R"(,"email":"e","handle":)" + t + "}", R"(,"signedInAt":[)" + t + "]"),
      R"({"user":{"id":"u","email":"e"},"refreshToken":{"value":)" + t + "}}",
      R"({"user":{"id":"u","email":"e"},"refreshToken":)" + t + R"(,"lastActiveAt":)" + t + "}",
      "[" + t + "]",
      t,
  };
  for (const auto& text : texts) {
    auto r = read_stored_session(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string().find(kRefreshToken), std::string::npos) << r.error().to_string();
    EXPECT_EQ(r.error().to_string().find("rt_"), std::string::npos) << r.error().to_string();
  }
  EXPECT_EQ(read_stored_session(texts[0]).error().message, "invalid value: string, expected an RFC 3339 date-time");
}

TEST(SessionRecords, LogTextsRedactTheToken) {
  const StoredSession s = sample_session();
  platform::LogCapture capture;
  platform::log_info("qv_core::app::session", "session restored", {{"token", s.refresh_token}});
  platform::log_info("qv_core::app::session", fmt::format("restored {}", s.refresh_token));
  EXPECT_FALSE(capture.contains(kRefreshToken));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(*records[0].field("token"), "<redacted>");
  EXPECT_EQ(records[1].message, "restored <redacted>");
  std::ostringstream stream;
  stream << s.refresh_token;
  EXPECT_EQ(stream.str(), "<redacted>");
}

}  // namespace
}  // namespace qv::core
