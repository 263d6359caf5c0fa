#include "qv/net/account_calls.hpp"

#include "qv/net/reply_decoders.hpp"
#include "qv/net/request_bodies.hpp"

namespace qv::net {

std::string account_settings_patch_body(bool show_nsfw) {
  std::string out;
  ObjectWriter w(out);
  w.key("showNsfw") += show_nsfw ? "true" : "false";
  if (show_nsfw) w.key("confirmAdult") += "true";
  w.finish();
  return out;
}

asio::awaitable<std::expected<Me, NetError>> get_me(ApiClient client) {
  auto answer = co_await client.send("GET", "/v1/me", true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<Me>(*answer);
}

asio::awaitable<std::expected<AccountSettings, NetError>> patch_account_settings(ApiClient client, bool show_nsfw) {
  auto answer = co_await client.request("PATCH", "/v1/me/settings", account_settings_patch_body(show_nsfw), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<AccountSettings>(*answer);
}

}  // namespace qv::net
