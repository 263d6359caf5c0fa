#include "qv/backend/real_backend/token_adapters.hpp"

#include "qv/core/session/auth_service.hpp"

namespace qv::backend {

namespace {

asio::awaitable<std::optional<std::string>> token_of(std::shared_ptr<core::AuthService> auth) {
  auto token = co_await auth->access_token();
  if (!token) co_return std::nullopt;
  std::string text = token->expose();
  co_return text;
}

}  // namespace

void AuthServiceCell::set(std::shared_ptr<core::AuthService> auth) {
  std::lock_guard lock(mutex_);
  if (set_) return;
  auth_ = auth;
  set_ = true;
}

std::shared_ptr<core::AuthService> AuthServiceCell::get() const {
  std::lock_guard lock(mutex_);
  return auth_.lock();
}

asio::awaitable<std::optional<std::string>> AccessTokenAdapter::access_token() const {
  auto auth = cell_->get();
  if (!auth) co_return std::nullopt;
  auto token = co_await token_of(auth);
  co_return token;
}

asio::awaitable<std::optional<std::string>> SessionTokenAdapter::access_token() const {
  auto auth = cell_->get();
  if (!auth) co_return std::nullopt;
  auto token = co_await token_of(auth);
  co_return token;
}

asio::awaitable<std::optional<std::string>> AccessTokenAdapter::refresh_access_token() const {
  auto auth = cell_->get();
  if (!auth) co_return std::nullopt;
  auto state = co_await auth->refresh();
  (void)state;
  auto token = co_await token_of(auth);
  co_return token;
}


}  // namespace qv::backend
