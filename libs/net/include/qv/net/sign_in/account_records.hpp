#pragma once
// The signed-in account as the web API describes it (GET "/v1/me"), and the identity provider's
// user record, which uses snake_case keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/net/client/field_readers.hpp"

namespace qv::net {

struct MeUser {
  std::string id;
  std::string email;
  bool email_verified = false;
  bool operator==(const MeUser&) const = default;
};

struct MyProfile {
  std::string handle;
  std::string display_name;
  std::optional<std::string> avatar_url;
  std::optional<std::string> bio;
  bool show_nsfw = false;
  std::vector<std::string> roles;  // free texts at this layer
  std::uint8_t trust_level = 0;
  bool operator==(const MyProfile&) const = default;
};

struct Me {
  MeUser user;
  std::optional<MyProfile> profile;
  std::optional<json::JsonValue> session;  // the service's free value, carried only
  bool operator==(const Me&) const = default;
};

struct WorkOsUser {
  std::string id;
  std::string email;
  bool email_verified = false;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> profile_picture_url;
  bool operator==(const WorkOsUser&) const = default;
};

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::MeUser> {
  using R = qv::net::MeUser;
  static constexpr std::string_view name = "MeUser";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("email", &R::email),
      json::field("emailVerified", &R::email_verified, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::net::MyProfile> {
  using R = qv::net::MyProfile;
  static constexpr std::string_view name = "MyProfile";
  // A profile is an object or null, nothing else: the account records' own rule for "profile".
  // The account check at start would also take the array of the profile's fields; the records'
  // rule, which every reader of "/v1/me" shares, is followed.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("handle", &R::handle),
      json::field("displayName", &R::display_name),
      json::field("avatarUrl", &R::avatar_url, json::or_default, qv::net::read_optional_string),
      json::field("bio", &R::bio, json::or_default, qv::net::read_optional_string),
      json::field("showNsfw", &R::show_nsfw, json::or_default),
      json::field("roles", &R::roles, json::or_default, qv::net::read_string_list),
      json::field("trustLevel", &R::trust_level, json::or_default, qv::net::read_u8),
  };
};

template <>
struct qv::json::Record<qv::net::Me> {
  using R = qv::net::Me;
  static constexpr std::string_view name = "Me";
  static constexpr auto fields = std::tuple{
      json::field("user", &R::user),
      json::field("profile", &R::profile, json::optional_key),
      json::field("session", &R::session, json::or_default, qv::net::read_optional_json_value),
  };
};

template <>
struct qv::json::Record<qv::net::WorkOsUser> {
  using R = qv::net::WorkOsUser;
  static constexpr std::string_view name = "WorkOsUser";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("email", &R::email),
      json::field("email_verified", &R::email_verified, json::or_default),
      json::field("first_name", &R::first_name, json::or_default, qv::net::read_optional_string),
      json::field("last_name", &R::last_name, json::or_default, qv::net::read_optional_string),
      json::field("profile_picture_url", &R::profile_picture_url, json::or_default, qv::net::read_optional_string),
  };
};
