#pragma once
// Command replies written straight from typed records into compact JSON text, members in the
// record's declared order (unlike events, whose members arrive sorted).
#include <string>

#include "qv/backend/auth_state.hpp"
#include "qv/backend/settings.hpp"

namespace qv::commands {

// All 17 members always; an unlimited bandwidth is null. For settings_get and settings_set.
std::string settings_to_json(const backend::Settings& settings);
// "state" first, then the state's own members; "userCode" and "verificationUri" only when known;
// "user" null for an expired session without a user. For the sign-in commands.
std::string auth_state_to_json(const backend::AuthState& state);

}  // namespace qv::commands
