#pragma once
// The roles of the account as the page knows them. The core keeps every role the web service
// grants, "tester" among them; the page's account record carries only these three, and reads any
// other role as a reason to refuse the whole sign-in state. So a role outside them stays in the
// core: written into the page's record, it would turn every sign-in reply and event of a tester
// into an internal error.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/core/session/session_records.hpp"

namespace qv::backend {

enum class AccountRole : std::uint8_t { creator, moderator, admin };

// The names in the enumeration's order, as the page writes and reads them.
inline constexpr std::array<std::string_view, 3> kAccountRoleNames = {"creator", "moderator", "admin"};

// "creator", "moderator", "admin".
std::string_view account_role_name(AccountRole role);
// The page's role of a role of the core; none for a role the page does not know.
std::optional<AccountRole> account_role_of(core::UserRole role);
// The core's role of a role of the page.
core::UserRole user_role_of(AccountRole role);
// The roles of `user` the page knows, in the order held.
std::vector<AccountRole> account_roles(const core::AuthUser& user);

}  // namespace qv::backend
