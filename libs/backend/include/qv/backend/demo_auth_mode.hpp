#pragma once
// The sign-in state the demo starts in, as the environment asks for it.
#include <cstdint>

namespace qv::backend {

// off (signed out; a sign-in yields the creator account), signed in (with the creator account),
// new user (signed out; a sign-in yields an account without a handle).
enum class DemoAuthMode : std::uint8_t { off, signed_in, new_user };

// "QUORVEL_DEMO_AUTH" of the process environment, exactly "signedIn" or "newUser" (no trimming,
// case counts); anything else, unset or not UTF-8 gives off.
DemoAuthMode read_demo_auth_flag();

}  // namespace qv::backend
