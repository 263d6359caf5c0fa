#include "qv/backend/account/auth_user_json.hpp"

#include "qv/net/sign_in/account_role.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

json::JsonValue auth_user_value(const core::AuthUser& user) {
  json::Array roles;
  for (auto role : net::account_roles(user)) roles.emplace_back(net::account_role_name(role));
  return json::Object{{"id", user.id},
                      {"email", user.email},
                      {"handle", text_or_null(user.handle)},
                      {"displayName", text_or_null(user.display_name)},
                      {"avatarUrl", text_or_null(user.avatar_url)},
                      {"roles", std::move(roles)}};
}

void write_auth_user_text(const core::AuthUser& user, std::string& out) {
  manifest::JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", user.id);
  manifest::manifest_json_write_string_field(object, "email", user.email);
  manifest::manifest_json_write_nullable_field(object, "handle", user.handle);
  manifest::manifest_json_write_nullable_field(object, "displayName", user.display_name);
  manifest::manifest_json_write_nullable_field(object, "avatarUrl", user.avatar_url);
  manifest::manifest_json_write_field_key(object, "roles");
  out += ':';
  core_types::ui_json_write_list(net::account_roles(user), out, [](net::AccountRole role, std::string& o) {
    json::write_string(net::account_role_name(role), o);
  });
  object.close();
}

}  // namespace qv::backend
