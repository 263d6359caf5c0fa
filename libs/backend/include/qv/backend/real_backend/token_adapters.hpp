#pragma once
// How the web clients reach the signed-in user's access token: a cell that the wiring fills once
// with the session service, and the token source over it. Nothing here logs: a token must never
// reach a log line. Until the cell is filled, and whenever the session cannot give one, the answer is
// "no token" and the request goes out without a bearer token.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/net/client/api_client.hpp"

namespace qv::core {
class AuthService;
}

namespace qv::backend {

// Set once; later calls are ignored. The cell does not keep the session service alive: the
// service's own ports reach the adapters, so a strong hold here would make a cycle.
class AuthServiceCell {
 public:
  void set(std::shared_ptr<core::AuthService> auth);
  std::shared_ptr<core::AuthService> get() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<core::AuthService> auth_;
  bool set_ = false;
};

// The access-token adapter: the token source of the backend's web API client, over the cell (the
// web client's side calls it the backend's token provider, `BackendTokenProvider`). Its own two
// operations: `access_token` is the session's access token (renewed when due); `refresh_access_token`
// renews the session and then takes its access token again. None while the cell is empty and on any
// failure. The web client reaches them through its provider interface: `current_token` is
// `access_token`, and `renewed_token` is `refresh_access_token` (the refused token is not looked at).
class AccessTokenAdapter final : public net::AccessTokenProvider {
 public:
  explicit AccessTokenAdapter(std::shared_ptr<const AuthServiceCell> cell) : cell_(std::move(cell)) {}
  asio::awaitable<std::optional<std::string>> access_token() const;
  asio::awaitable<std::optional<std::string>> refresh_access_token() const;
  asio::awaitable<std::optional<std::string>> current_token() override { return access_token(); }
  asio::awaitable<std::optional<std::string>> renewed_token(std::string) override { return refresh_access_token(); }

 private:
  std::shared_ptr<const AuthServiceCell> cell_;
};

// The definition port's token source, over the same cell: `access_token` is awaited by the
// definition fetch and answers a copy of the session's access token, renewed when due as the web
// API client's is, or none.
class SessionTokenAdapter {
 public:
  explicit SessionTokenAdapter(std::shared_ptr<const AuthServiceCell> cell) : cell_(std::move(cell)) {}
  asio::awaitable<std::optional<std::string>> access_token() const;

 private:
  std::shared_ptr<const AuthServiceCell> cell_;
};

}  // namespace qv::backend
