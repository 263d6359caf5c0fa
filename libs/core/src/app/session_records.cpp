#include "qv/core/session_records.hpp"

#include <array>
#include <tuple>

#include "qv/core/stored_values.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

template <>
struct qv::json::Vocabulary<qv::core::UserRole> {
  static constexpr std::array<std::string_view, 4> names{"creator", "moderator", "admin", "tester"};
};

template <>
struct qv::json::Record<qv::core::AuthUser> {
  using T = qv::core::AuthUser;
  static constexpr std::string_view name = "AuthUser";
  static constexpr auto fields = std::tuple{
      json::field("id", &T::id),
      json::field("email", &T::email),
      json::field("handle", &T::handle, json::optional_key),
      json::field("displayName", &T::display_name, json::optional_key),
      json::field("avatarUrl", &T::avatar_url, json::optional_key),
      json::field("roles", &T::roles, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::core::StoredSession> {
  using T = qv::core::StoredSession;
  static constexpr std::string_view name = "StoredSession";
  static constexpr auto fields = std::tuple{
      json::field("user", &T::user),
      json::field("refreshToken", &T::refresh_token),
      json::field("signedInAt", &T::signed_in_at, json::required, qv::core::read_date_time),
      json::field("lastRefreshOkAt", &T::last_refresh_ok_at, json::required, qv::core::read_date_time),
      json::field("lastActiveAt", &T::last_active_at, json::required, qv::core::read_date_time),
  };
};

namespace qv::core {

std::string_view user_role_name(UserRole role) { return json::name_of(role); }

json::Result<StoredSession> read_stored_session(std::string_view text) {
  return json::from_text<StoredSession>(text, json::Quoting::redacted);
}

json::Result<AuthUser> read_auth_user(std::string_view text) {
  return json::from_text<AuthUser>(text, json::Quoting::redacted);
}

namespace {

void write_key(std::string_view key, std::string& out) {
  json::write_string(key, out);
  out += ':';
}

void write_user(const AuthUser& user, std::string& out) {
  out += '{';
  write_key("id", out);
  json::write_string(user.id, out);
  out += ',';
  write_key("email", out);
  json::write_string(user.email, out);
  out += ',';
  write_key("handle", out);
  write_optional_string(user.handle, out);
  out += ',';
  write_key("displayName", out);
  write_optional_string(user.display_name, out);
  out += ',';
  write_key("avatarUrl", out);
  write_optional_string(user.avatar_url, out);
  out += ',';
  write_key("roles", out);
  out += '[';
  for (std::size_t i = 0; i < user.roles.size(); ++i) {
    if (i) out += ',';
    json::write_string(user_role_name(user.roles[i]), out);
  }
  out += "]}";
}

}  // namespace

std::string write_stored_session(const StoredSession& session) {
  std::string out;
  out.reserve(256 + session.refresh_token.expose().size());
  out += '{';
  write_key("user", out);
  write_user(session.user, out);
  out += ',';
  write_key("refreshToken", out);
  json::write_string(session.refresh_token.expose(), out);
  out += ',';
  write_key("signedInAt", out);
  write_date_time(session.signed_in_at, out);
  out += ',';
  write_key("lastRefreshOkAt", out);
  write_date_time(session.last_refresh_ok_at, out);
  out += ',';
  write_key("lastActiveAt", out);
  write_date_time(session.last_active_at, out);
  out += '}';
  return out;
}

std::string describe_session(const StoredSession& session) {
  std::string roles;
  for (std::size_t i = 0; i < session.user.roles.size(); ++i) {
    if (i) roles += ',';
    roles += user_role_name(session.user.roles[i]);
  }
  return fmt::format("session of user {} (roles [{}]), refresh token {}, signed in {}, last refresh {}, last active {}",
                     session.user.id, roles, session.refresh_token, format_date_time(session.signed_in_at),
                     format_date_time(session.last_refresh_ok_at), format_date_time(session.last_active_at));
}

}  // namespace qv::core
