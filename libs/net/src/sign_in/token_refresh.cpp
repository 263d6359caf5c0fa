#include "qv/net/sign_in/token_refresh.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {

namespace {
constexpr std::string_view kTokenRefreshLog = "qv_net::auth";
}  // namespace

std::optional<AuthenticateResponse> LastRefresh::lookup(const platform::Sha256Digest& key) const {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->first == key) return entry_->second;
  return std::nullopt;
}

void LastRefresh::store(const platform::Sha256Digest& key, AuthenticateResponse answer) {
  std::lock_guard lock(mutex_);
  entry_.emplace(key, std::move(answer));
}

core_types::SecretText RefreshTokenRequest::to_json() const {
  std::string out = "{\"client_id\":";
  json::write_string(client_id, out);
  out += ",\"grant_type\":\"refresh_token\",\"refresh_token\":";
  json::write_string(refresh_token.expose(), out);
  out += '}';
  return core_types::SecretText(std::move(out));
}

bool refresh_failure_repeats(const NetError& error) {
  if (error.is<net_error::Unreachable>()) return true;
  if (const auto* api = error.get_if<net_error::Api>()) {
    const auto s = api->status;
    return s == 408 || s == 425 || s == 429 || (s >= 500 && s <= 599);
  }
  return false;
}

asio::awaitable<std::expected<AuthenticateResponse, NetError>> refresh_with_retry(
    IdentityConfig config, ApiHttpClient http, core_types::SecretText refresh_token, platform::Sha256Digest key,
    std::shared_ptr<LastRefresh> cache) {
  const core_types::SecretText body = RefreshTokenRequest{config.client_id, std::move(refresh_token)}.to_json();
  const auto start = std::chrono::steady_clock::now();
  const auto& timing = config.timing;
  for (int attempt = 1;; ++attempt) {
    auto answer = co_await exchange_code_for_tokens(config, http, body, timing.refresh_attempt_timeout);
    if (answer) {
      cache->store(key, *answer);
      co_return std::move(*answer);
    }
    const auto elapsed = std::max(std::chrono::steady_clock::duration::zero(), std::chrono::steady_clock::now() - start);
    if (!refresh_failure_repeats(answer.error()) || attempt >= timing.refresh_attempts ||
        elapsed > timing.refresh_window) {
      co_return std::unexpected(std::move(answer.error()));
    }
    platform::log_debug(kTokenRefreshLog, "token refresh got no answer; repeating it",
                        {{"error", answer.error().message()}, {"attempt", attempt}});
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor, timing.refresh_pause);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace qv::net
