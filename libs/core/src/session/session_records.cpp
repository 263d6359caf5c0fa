#include "qv/core/session/session_records.hpp"

#include <array>
#include <tuple>

#include "qv/core_types/common/stored_values.hpp"
#include "qv/core_types/common/ui_json.hpp"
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
      json::field("signedInAt", &T::signed_in_at, json::required, qv::core_types::read_date_time),
      json::field("lastRefreshOkAt", &T::last_refresh_ok_at, json::required, qv::core_types::read_date_time),
      json::field("lastActiveAt", &T::last_active_at, json::required, qv::core_types::read_date_time),
  };
};

namespace qv::core {

using namespace qv::core_types;

std::string_view user_role_name(UserRole role) { return json::name_of(role); }

json::Result<StoredSession> read_stored_session(std::string_view text) {
  return json::from_text<StoredSession>(text, json::Quoting::redacted);
}

json::Result<AuthUser> read_auth_user(std::string_view text) {
  return json::from_text<AuthUser>(text, json::Quoting::redacted);
}

void write_auth_user(const AuthUser& user, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", user.id);
  manifest::manifest_json_write_string_field(object, "email", user.email);
  manifest::manifest_json_write_nullable_field(object, "handle", user.handle);
  manifest::manifest_json_write_nullable_field(object, "displayName", user.display_name);
  manifest::manifest_json_write_nullable_field(object, "avatarUrl", user.avatar_url);
  manifest::manifest_json_write_field_key(object, "roles");
  out += ':';
  ui_json_write_list(user.roles, out, [](UserRole role, std::string& o) { json::write_string(user_role_name(role), o); });
  object.close();
}

std::string write_stored_session(const StoredSession& session) {
  std::string out;
  out.reserve(256 + session.refresh_token.expose().size());
  JsonTextObject object(out);
  manifest::manifest_json_write_field_key(object, "user");
  out += ':';
  write_auth_user(session.user, out);
  manifest::manifest_json_write_string_field(object, "refreshToken", session.refresh_token.expose());
  ui_json_write_time_field(object, "signedInAt", session.signed_in_at);
  ui_json_write_time_field(object, "lastRefreshOkAt", session.last_refresh_ok_at);
  ui_json_write_time_field(object, "lastActiveAt", session.last_active_at);
  object.close();
  return out;
}

}  // namespace qv::core
