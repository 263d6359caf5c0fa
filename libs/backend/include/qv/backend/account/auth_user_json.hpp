#pragma once
// The page's account object, in the two forms the page receives it: as a JSON value (the reshape
// of the sign-in state and the "auth://state" payload) and as compact text (the sign-in commands'
// replies). Both carry all six keys: "id", "email", "handle", "displayName", "avatarUrl" (null when
// absent) and "roles", the roles the page knows in the order held.
#include <string>

#include "qv/core/session/session_records.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

json::JsonValue auth_user_value(const core::AuthUser& user);
// The keys in the order above, appended to `out`.
void write_auth_user_text(const core::AuthUser& user, std::string& out);

}  // namespace qv::backend
