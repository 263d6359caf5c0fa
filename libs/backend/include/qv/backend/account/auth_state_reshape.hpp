#pragma once
// The one conversion from the core's sign-in state to the page's `AuthState`: the core's state is
// written as a JSON value and that value read back by the page record's rules, so both carry the
// same keys and any drift between the two records shows up as a refusal instead of a wrong reply.
#include <expected>
#include <string>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/account/auth_state.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// {"state": ...} with the variant's members: "userCode" and "verificationUri" only when present,
// an expired state's missing user as null, "until" in the UI time form (RFC 3339 UTC, a fraction
// of 3, 6 or 9 digits only when needed). Roles the page does not know ("tester", which only a
// stored session can carry) are left out: the page's record takes three roles and would refuse it.
json::JsonValue session_state_value(const core::SessionState& state);

// The page's record from a JSON value. Keys may come in any order and unknown keys are ignored; a
// missing or unknown "state", a key given twice, a missing required member, a value of the wrong
// type or a role other than "creator", "moderator" and "admin" is refused with a text that names
// the key or value concerned.
std::expected<AuthState, std::string> read_auth_state(const json::JsonValue& value);

// session_state_value, then read_auth_state; a refusal is INTERNAL "unexpected data shape: {}"
// without details.
std::expected<AuthState, AppError> reshape_auth_state(const core::CoreAuthState& state);

}  // namespace qv::backend
