#include "qv/core/session/session_state.hpp"

#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/overloaded.hpp"

namespace qv::core {

using namespace qv::core_types;

using namespace session_state;

std::string_view sign_in_method_name(SignInMethod method) {
  switch (method) {
    case SignInMethod::Loopback: return "loopback";
    case SignInMethod::Deeplink: return "deeplink";
    case SignInMethod::Device: return "device";
  }
  return "loopback";
}

SessionState state_for_user(AuthUser user) {
  if (user.handle) return SignedIn{std::move(user)};
  return NeedsProfile{std::move(user)};
}

std::optional<AuthUser> user_of_state(const SessionState& state) {
  return std::visit(platform::Overloaded{
                        [](const NeedsProfile& s) -> std::optional<AuthUser> { return s.user; },
                        [](const SignedIn& s) -> std::optional<AuthUser> { return s.user; },
                        [](const OfflineGrace& s) -> std::optional<AuthUser> { return s.user; },
                        [](const Expired& s) -> std::optional<AuthUser> { return s.user; },
                        [](const auto&) -> std::optional<AuthUser> { return std::nullopt; },
                    },
                    state);
}

std::string_view session_state_name(const SessionState& state) {
  static constexpr std::string_view kNames[] = {"signedOut",    "signingIn",    "needsProfile",
                                                "signedIn",     "offlineGrace", "expired"};
  return kNames[state.index()];
}

bool limit_reached(platform::TimePoint now, platform::TimePoint from, SessionDuration limit) {
  // now - from >= limit, written so that no subtraction of two far-apart times can overflow.
  if (limit.count() < 0) return true;
  if (now.time_since_epoch() < platform::TimePoint::duration::min() + limit) return false;
  return from <= now - limit;
}

bool session_out_of_time(const StoredSession& session, platform::TimePoint now, const SessionLimits& limits) {
  return limit_reached(now, session.signed_in_at, limits.maximum_length) ||
         limit_reached(now, session.last_active_at, limits.inactivity);
}

SessionState StoredSession::offline_state(platform::TimePoint now, const SessionLimits& limits) const {
  if (session_out_of_time(*this, now, limits) || limit_reached(now, last_refresh_ok_at, limits.offline_grace)) {
    return Expired{user};
  }
  // Not reached, so lastRefreshOkAt + grace lies after now and is representable.
  return OfflineGrace{user, last_refresh_ok_at + limits.offline_grace};
}

// Wide enough for any lifetime between two time points times a percent.
__extension__ typedef __int128 WideCount;

platform::TimePoint refresh_point(const CachedToken& token, const SessionLimits& limits) {
  const WideCount percent = limits.token_refresh_percent > 100 ? 100 : limits.token_refresh_percent;
  const WideCount lifetime = static_cast<WideCount>(token.expires_at.time_since_epoch().count()) -
                            token.issued_at.time_since_epoch().count();
  const WideCount point = token.issued_at.time_since_epoch().count() + lifetime * percent / 100;
  return platform::TimePoint(platform::TimePoint::duration(static_cast<std::int64_t>(point)));
}

bool CachedToken::needs_refresh(platform::TimePoint now, const SessionLimits& limits) const {
  return now >= refresh_point(*this, limits);
}

}  // namespace qv::core
