#include "qv/net/sign_in/account_calls.hpp"

#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"

namespace qv::net {

AccountSettingsPatch AccountSettingsPatch::for_show_nsfw(bool show_nsfw) {
  AccountSettingsPatch patch;
  patch.show_nsfw = show_nsfw;
  if (show_nsfw) patch.confirm_adult = true;
  return patch;
}

std::string AccountSettingsPatch::to_json() const {
  std::string out;
  ObjectWriter w(out);
  w.key("showNsfw") += show_nsfw ? "true" : "false";
  if (confirm_adult) w.key("confirmAdult") += *confirm_adult ? "true" : "false";
  w.finish();
  return out;
}

namespace {

// A body that does not read as a Me is reported with the answer's final address (after any
// redirect), as the client's account call has it for every answer it reads; the account records'
// own rule would name the path "/v1/me" alone, which is what the sign-in layer's own request of
// the account (fetch_me) reports.
asio::awaitable<std::expected<Me, NetError>> me_exchange(ApiClient client) {
  auto answer = co_await client.send("GET", "/v1/me", true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<Me>(*answer);
}

asio::awaitable<std::expected<AccountSettings, NetError>> settings_exchange(ApiClient client, bool show_nsfw) {
  const AccountSettingsPatch patch = AccountSettingsPatch::for_show_nsfw(show_nsfw);
  auto answer = co_await client.request("PATCH", "/v1/me/settings", patch.to_json(), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<AccountSettings>(*answer);
}

}  // namespace

asio::awaitable<std::expected<Me, NetError>> ApiClient::get_me() const { return me_exchange(*this); }
asio::awaitable<std::expected<Me, NetError>> ApiClient::get_me_app() const { return me_exchange(*this); }

asio::awaitable<std::expected<AccountSettings, NetError>> ApiClient::patch_account_settings(bool show_nsfw) const {
  return settings_exchange(*this, show_nsfw);
}

}  // namespace qv::net
