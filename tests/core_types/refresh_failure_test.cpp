#include <gtest/gtest.h>

#include "qv/core_types/web/refresh_failure.hpp"

namespace qv::core_types {
namespace {

TEST(ClassifyRefreshError, OnlyNamedRefusalsEndTheSession) {
  struct Case {
    const char* name;
    CoreError error;
    RefreshFailure expected;
  };
  const Case cases[] = {
      {"not signed in", CoreError::not_signed_in(), RefreshFailure::SessionOver},
      {"401 without a code", CoreError::platform(401, "HTTP 401"), RefreshFailure::Transient},
      {"401 invalid_token", CoreError::platform(401, "refused", "invalid_token"), RefreshFailure::SessionOver},
      {"400 invalid_grant", CoreError::platform(400, "refused", "invalid_grant"), RefreshFailure::SessionOver},
      {"403 user_banned", CoreError::platform(403, "banned", "user_banned"), RefreshFailure::SessionOver},
      {"403 session_revoked", CoreError::platform(403, "revoked", "session_revoked"), RefreshFailure::SessionOver},
      {"500 invalid_token", CoreError::platform(500, "oops", "invalid_token"), RefreshFailure::Transient},
      {"401 code in another case", CoreError::platform(401, "refused", "Invalid_Token"), RefreshFailure::Transient},
      {"401 other code", CoreError::platform(401, "refused", "rate_limited"), RefreshFailure::Transient},
      {"offline", CoreError::offline("no route"), RefreshFailure::Transient},
      {"bad answer", CoreError::platform(502, "unexpected response", "bad_response"), RefreshFailure::Transient},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_refresh_error(c.error), c.expected) << c.name;
}

}  // namespace
}  // namespace qv::core_types
