#pragma once
// The roles of an account that the program knows: creator, moderator and admin, in this order.
// The sign-in reads them from the account's profile ("roles", matched exactly) and the page's
// account record carries them. The stored session keeps every role of `UserRole`, "tester" among
// them; a role outside these three stays there: written into the page's record, it would turn
// every sign-in reply and event of a tester into an internal error.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/session/session_records.hpp"

namespace qv::net {

enum class AccountRole : std::uint8_t { Creator, Moderator, Admin };

// The names in the enumeration's order, as the profile and the page write them.
inline constexpr std::array<std::string_view, 3> kAccountRoleNames = {"creator", "moderator", "admin"};

// "creator", "moderator", "admin".
std::string_view account_role_name(AccountRole role);
// The roles of a profile's role names, in their order: each name that is exactly one of the three
// names gives its role (twice when it stands twice); any other name, the empty one included, is
// passed over.
std::vector<AccountRole> account_role_from_name(const std::vector<std::string>& names);
// The known role of a stored role; none for a role only the stored session knows.
std::optional<AccountRole> account_role_of(core::UserRole role);
// The stored role of a known role.
core::UserRole user_role_of(AccountRole role);
// The roles of `user` the program knows, in the order held.
std::vector<AccountRole> account_roles(const core::AuthUser& user);

}  // namespace qv::net
