#include "qv/net/sign_in/account_role.hpp"

#include <algorithm>

namespace qv::net {

std::string_view account_role_name(AccountRole role) { return kAccountRoleNames.at(static_cast<std::size_t>(role)); }

std::vector<AccountRole> account_role_from_name(const std::vector<std::string>& names) {
  std::vector<AccountRole> roles;
  for (const auto& name : names) {
    const auto* known = std::find(kAccountRoleNames.begin(), kAccountRoleNames.end(), name);
    if (known != kAccountRoleNames.end()) roles.push_back(static_cast<AccountRole>(known - kAccountRoleNames.begin()));
  }
  return roles;
}

std::optional<AccountRole> account_role_of(core::UserRole role) {
  switch (role) {
    case core::UserRole::Creator: return AccountRole::Creator;
    case core::UserRole::Moderator: return AccountRole::Moderator;
    case core::UserRole::Admin: return AccountRole::Admin;
    case core::UserRole::Tester: return std::nullopt;
  }
  return std::nullopt;
}

core::UserRole user_role_of(AccountRole role) {
  switch (role) {
    case AccountRole::Creator: return core::UserRole::Creator;
    case AccountRole::Moderator: return core::UserRole::Moderator;
    case AccountRole::Admin: return core::UserRole::Admin;
  }
  return core::UserRole::Creator;
}

std::vector<AccountRole> account_roles(const core::AuthUser& user) {
  std::vector<AccountRole> roles;
  for (auto role : user.roles) {
    if (auto known = account_role_of(role)) roles.push_back(*known);
  }
  return roles;
}

}  // namespace qv::net
