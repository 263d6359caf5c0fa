// Signs the test account "user_1" (handle "ada") in with the access token "access-1", valid for an
// hour, as a finished browser sign-in leaves the session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "qv/core/auth_service.hpp"
#include "qv/platform/time.hpp"

namespace qv::commands::test_calls {

inline void sign_in_test_account(core::AuthService& auth) {
  const auto now = platform::now();
  core::AuthUser user{"user_1", "ada@example.com", std::string("ada"), std::nullopt, std::nullopt, {}};
  ASSERT_TRUE(auth.complete_sign_in(core::SignInResult{
      std::move(user), core::CachedToken{core::SecretText("access-1"), core::SecretText("rt-1"), now,
                                         now + std::chrono::hours(1)}}));
}

}  // namespace qv::commands::test_calls
