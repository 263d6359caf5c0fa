#include "qv/backend/account/auth_state_reshape.hpp"

#include <array>
#include <span>
#include <fmt/format.h>

#include "qv/net/sign_in/account_role.hpp"
#include "qv/backend/account/auth_user_json.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/platform/overloaded.hpp"

namespace qv::backend {

namespace {

constexpr std::array<std::string_view, 6> kAuthStateNames = {"signedOut",    "signingIn",    "needsProfile",
                                                             "signedIn",     "offlineGrace", "expired"};
constexpr std::array<std::string_view, 3> kSignInMethodNames = {"loopback", "deeplink", "device"};

using Refusal = std::unexpected<std::string>;

// "`a`, `b` or `c`", the way the refusals list the accepted values.
std::string accepted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string wrong_type(const json::JsonValue& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", manifest::json_kind_name(value), expected);
}

// The index of `text` among `names`, or a refusal naming it with the accepted values.
std::expected<std::size_t, std::string> name_index(std::string_view text, std::span<const std::string_view> names,
                                                   std::string_view what) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return Refusal(fmt::format("unknown {} `{}`, expected {}", what, text, accepted_list(names)));
}

// The members of an object, refusing a key that is given twice among `keys` (any other repeated
// key is ignored with the rest of the unknown keys).
std::expected<const json::Object*, std::string> object_of(const json::JsonValue& value, std::string_view expected,
                                                          std::span<const std::string_view> keys) {
  const json::Object* object = value.as_object();
  if (!object) return Refusal(wrong_type(value, expected));
  for (auto key : keys) {
    std::size_t seen = 0;
    for (const auto& member : *object) seen += member.key == key ? 1 : 0;
    if (seen > 1) return Refusal(fmt::format("duplicate field `{}`", key));
  }
  return object;
}

std::expected<std::string, std::string> required_text(const json::Object& object, std::string_view key) {
  const json::JsonValue* value = object.find(key);
  if (!value) return Refusal(fmt::format("missing field `{}`", key));
  if (!value->is_string()) return Refusal(fmt::format("{} for `{}`", wrong_type(*value, "a string"), key));
  return *value->as_string();
}

// Absent when missing or null.
std::expected<std::optional<std::string>, std::string> optional_text(const json::Object& object, std::string_view key) {
  const json::JsonValue* value = object.find(key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return Refusal(fmt::format("{} for `{}`", wrong_type(*value, "a string"), key));
  return std::optional<std::string>(*value->as_string());
}

std::expected<core::AuthUser, std::string> read_user(const json::JsonValue& value) {
  static constexpr std::array<std::string_view, 6> keys = {"id", "email", "handle", "displayName", "avatarUrl", "roles"};
  auto object = object_of(value, "struct AuthUser", keys);
  if (!object) return Refusal(std::move(object.error()));
  core::AuthUser user;
  auto id = required_text(**object, "id");
  if (!id) return Refusal(std::move(id.error()));
  user.id = std::move(*id);
  auto email = required_text(**object, "email");
  if (!email) return Refusal(std::move(email.error()));
  user.email = std::move(*email);
  for (auto [key, member] : {std::pair{"handle", &core::AuthUser::handle},
                             std::pair{"displayName", &core::AuthUser::display_name},
                             std::pair{"avatarUrl", &core::AuthUser::avatar_url}}) {
    auto text = optional_text(**object, key);
    if (!text) return Refusal(std::move(text.error()));
    user.*member = std::move(*text);
  }
  const json::JsonValue* roles = (*object)->find("roles");
  if (!roles) return Refusal(std::string("missing field `roles`"));
  const json::Array* list = roles->as_array();
  if (!list) return Refusal(fmt::format("{} for `roles`", wrong_type(*roles, "a sequence")));
  for (const auto& role : *list) {
    if (!role.is_string()) return Refusal(fmt::format("{} for `roles`", wrong_type(role, "a role name")));
    auto index = name_index(*role.as_string(), net::kAccountRoleNames, "role");
    if (!index) return Refusal(std::move(index.error()));
    user.roles.push_back(net::user_role_of(static_cast<net::AccountRole>(*index)));
  }
  return user;
}

// A required user: null is a refusal.
std::expected<core::AuthUser, std::string> required_user(const json::Object& object) {
  const json::JsonValue* value = object.find("user");
  if (!value) return Refusal(std::string("missing field `user`"));
  return read_user(*value);
}

}  // namespace

json::JsonValue session_state_value(const core::SessionState& state) {
  using namespace core::session_state;
  return std::visit(
      platform::Overloaded{
          [](const SignedOut&) { return json::JsonValue(json::Object{{"state", "signedOut"}}); },
          [](const SigningIn& s) {
            json::Object o{{"state", "signingIn"}, {"method", core::sign_in_method_name(s.method)}};
            if (s.user_code) o.insert_or_assign("userCode", *s.user_code);
            if (s.verification_uri) o.insert_or_assign("verificationUri", *s.verification_uri);
            return json::JsonValue(std::move(o));
          },
          [](const NeedsProfile& s) {
            return json::JsonValue(json::Object{{"state", "needsProfile"}, {"user", auth_user_value(s.user)}});
          },
          [](const SignedIn& s) {
            return json::JsonValue(json::Object{{"state", "signedIn"}, {"user", auth_user_value(s.user)}});
          },
          [](const OfflineGrace& s) {
            return json::JsonValue(json::Object{{"state", "offlineGrace"},
                                            {"user", auth_user_value(s.user)},
                                            {"until", core_types::ui_time_text(s.until)}});
          },
          [](const Expired& s) {
            return json::JsonValue(
                json::Object{{"state", "expired"}, {"user", s.user ? auth_user_value(*s.user) : json::JsonValue(nullptr)}});
          },
      },
      state);
}

std::expected<AuthState, std::string> read_auth_state(const json::JsonValue& value) {
  static constexpr std::array<std::string_view, 1> tag = {"state"};
  auto object = object_of(value, "enum AuthState", tag);
  if (!object) return Refusal(std::move(object.error()));
  const json::Object& o = **object;
  const json::JsonValue* state = o.find("state");
  if (!state) return Refusal(std::string("missing field `state`"));
  if (!state->is_string()) return Refusal(fmt::format("{} for `state`", wrong_type(*state, "a variant name")));
  auto variant = name_index(*state->as_string(), kAuthStateNames, "variant");
  if (!variant) return Refusal(std::move(variant.error()));

  auto members = [&](std::span<const std::string_view> keys) -> std::expected<void, std::string> {
    auto checked = object_of(value, "enum AuthState", keys);
    if (!checked) return Refusal(std::move(checked.error()));
    return {};
  };
  switch (*variant) {
    case 0: return AuthState{AuthSignedOut{}};
    case 1: {
      static constexpr std::array<std::string_view, 3> keys = {"method", "userCode", "verificationUri"};
      if (auto ok = members(keys); !ok) return Refusal(std::move(ok.error()));
      auto method = required_text(o, "method");
      if (!method) return Refusal(std::move(method.error()));
      auto index = name_index(*method, kSignInMethodNames, "sign-in method");
      if (!index) return Refusal(std::move(index.error()));
      auto code = optional_text(o, "userCode");
      if (!code) return Refusal(std::move(code.error()));
      auto uri = optional_text(o, "verificationUri");
      if (!uri) return Refusal(std::move(uri.error()));
      return AuthState{AuthSigningIn{static_cast<SignInMethod>(*index), std::move(*code), std::move(*uri)}};
    }
    case 2:
    case 3: {
      static constexpr std::array<std::string_view, 1> keys = {"user"};
      if (auto ok = members(keys); !ok) return Refusal(std::move(ok.error()));
      auto user = required_user(o);
      if (!user) return Refusal(std::move(user.error()));
      if (*variant == 2) return AuthState{AuthNeedsProfile{std::move(*user)}};
      return AuthState{AuthSignedIn{std::move(*user)}};
    }
    case 4: {
      static constexpr std::array<std::string_view, 2> keys = {"user", "until"};
      if (auto ok = members(keys); !ok) return Refusal(std::move(ok.error()));
      auto user = required_user(o);
      if (!user) return Refusal(std::move(user.error()));
      auto until = required_text(o, "until");
      if (!until) return Refusal(std::move(until.error()));
      return AuthState{AuthOfflineGrace{std::move(*user), std::move(*until)}};
    }
    default: {
      static constexpr std::array<std::string_view, 1> keys = {"user"};
      if (auto ok = members(keys); !ok) return Refusal(std::move(ok.error()));
      const json::JsonValue* user = o.find("user");
      if (!user || user->is_null()) return AuthState{AuthExpired{}};
      auto read = read_user(*user);
      if (!read) return Refusal(std::move(read.error()));
      return AuthState{AuthExpired{std::move(*read)}};
    }
  }
}

std::expected<AuthState, AppError> reshape_auth_state(const core::CoreAuthState& state) {
  auto read = read_auth_state(session_state_value(state));
  if (!read) {
    return std::unexpected(
        AppError{ErrorCode::Internal, fmt::format("unexpected data shape: {}", read.error()), std::nullopt});
  }
  return std::move(*read);
}

}  // namespace qv::backend
