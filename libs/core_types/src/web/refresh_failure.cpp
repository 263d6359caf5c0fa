#include "qv/core_types/web/refresh_failure.hpp"

#include <array>
#include <string_view>

namespace qv::core_types {

RefreshFailure classify_refresh_error(const CoreError& error) {
  if (error.is<error_kind::NotSignedIn>()) return RefreshFailure::SessionOver;
  if (const auto* platform = error.get_if<error_kind::Platform>()) {
    static constexpr std::array<std::string_view, 4> kEnding{"user_banned", "session_revoked", "invalid_grant",
                                                             "invalid_token"};
    const bool refused = platform->status == 400 || platform->status == 401 || platform->status == 403;
    if (refused && platform->code) {
      for (auto code : kEnding) {
        if (*platform->code == code) return RefreshFailure::SessionOver;
      }
    }
  }
  return RefreshFailure::Transient;
}

}  // namespace qv::core_types
