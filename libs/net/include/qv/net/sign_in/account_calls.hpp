#pragma once
// The signed-in account at the web API: who it is (GET "/v1/me"), its mature-content setting
// (PATCH "/v1/me/settings").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/net/client/api_client.hpp"
#include "qv/net/sign_in/account_records.hpp"

namespace qv::net {

// The answer of a settings change.
struct AccountSettings {
  bool show_nsfw = false;
  bool operator==(const AccountSettings&) const = default;
};

// The body of a change of the mature-content setting: "confirmAdult" goes along, true, only when
// mature content is turned on.
struct AccountSettingsPatch {
  bool show_nsfw = false;
  std::optional<bool> confirm_adult;

  static AccountSettingsPatch for_show_nsfw(bool show_nsfw);
  // Compact, members in order: {"showNsfw":true,"confirmAdult":true} or {"showNsfw":false}.
  std::string to_json() const;
  bool operator==(const AccountSettingsPatch&) const = default;
};

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::AccountSettings> {
  using R = qv::net::AccountSettings;
  static constexpr std::string_view name = "AccountSettings";
  static constexpr auto fields = std::tuple{json::field("showNsfw", &R::show_nsfw)};
};
