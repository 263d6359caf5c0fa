// The account the command tests sign in with: Ada, user_1, with an hour-long session.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "qv/core/session/identity_client.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/platform/time.hpp"

namespace qv::commands::test_accounts {

inline core::AuthUser ada(std::optional<std::string> handle = "ada") {
  return core::AuthUser{"user_1", "ada@example.com", std::move(handle), std::nullopt, std::nullopt, {}};
}

// Ada signed in at `now` with the given tokens, valid for an hour.
inline core::SignInResult ada_signed_in(platform::TimePoint now, std::string access = "at", std::string refresh = "rt") {
  return core::SignInResult{ada(), core::CachedToken{core_types::SecretText(std::move(access)),
                                                     core_types::SecretText(std::move(refresh)), now,
                                                     now + std::chrono::hours(1)}};
}

}  // namespace qv::commands::test_accounts
