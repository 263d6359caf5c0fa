#pragma once
// The one error type of the web API client, its texts, the builders that make it from a failed
// transfer or a refused answer, and its conversion into the core's error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/core.h>

#include "qv/core_types/common/error.hpp"
#include "qv/net/client/problem_details.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::net {

namespace net_error {
struct Unreachable {
  std::string message;  // the HTTP layer's description
  bool operator==(const Unreachable&) const = default;
};
struct Api {
  std::string message;  // the body's first 500 characters when it was no problem details
  std::optional<ProblemDetails> problem;
  std::uint16_t status = 0;  // the answer's HTTP status
  bool operator==(const Api&) const = default;
};
struct SignIn {
  std::string error;  // the identity provider's error code
  std::optional<std::string> description;
  bool operator==(const SignIn&) const = default;
};
struct NotSignedIn {
  bool operator==(const NotSignedIn&) const = default;
};
struct UnexpectedResponse {
  std::string url;  // empty when the failure carries none
  std::string message;
  bool operator==(const UnexpectedResponse&) const = default;
};
struct Io {
  std::string path;
  std::error_code error;
  bool operator==(const Io&) const = default;
};
struct Corrupted {
  std::string what;
  std::string expected;
  std::string actual;
  bool operator==(const Corrupted&) const = default;
};
struct CredentialStore {
  std::string message;
  bool operator==(const CredentialStore&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct Invalid {
  std::string message;  // complete
  bool operator==(const Invalid&) const = default;
};
}  // namespace net_error

class NetError {
 public:
  using Kind = std::variant<net_error::Unreachable, net_error::Api, net_error::SignIn, net_error::NotSignedIn,
                            net_error::UnexpectedResponse, net_error::Io, net_error::Corrupted,
                            net_error::CredentialStore, net_error::Cancelled, net_error::Invalid>;

  // One constructor for each kind, and the copies, moves and comparison, are defined once in
  // the library: inline, each file that passes an error on would instantiate the variant's own
  // for all ten kinds.
  NetError(net_error::Unreachable kind);  // NOLINT: implicit from each kind
  NetError(net_error::Api kind);  // NOLINT: implicit from each kind
  NetError(net_error::SignIn kind);  // NOLINT: implicit from each kind
  NetError(net_error::NotSignedIn kind);  // NOLINT: implicit from each kind
  NetError(net_error::UnexpectedResponse kind);  // NOLINT: implicit from each kind
  NetError(net_error::Io kind);  // NOLINT: implicit from each kind
  NetError(net_error::Corrupted kind);  // NOLINT: implicit from each kind
  NetError(net_error::CredentialStore kind);  // NOLINT: implicit from each kind
  NetError(net_error::Cancelled kind);  // NOLINT: implicit from each kind
  NetError(net_error::Invalid kind);  // NOLINT: implicit from each kind
  NetError(const NetError&);
  NetError(NetError&&) noexcept;
  NetError& operator=(const NetError&);
  NetError& operator=(NetError&&) noexcept;
  ~NetError();

  static NetError not_signed_in() { return net_error::NotSignedIn{}; }
  static NetError invalid(std::string message) { return net_error::Invalid{std::move(message)}; }
  static NetError unexpected_response(std::string url, std::string message) {
    return net_error::UnexpectedResponse{std::move(url), std::move(message)};
  }

  const Kind& kind() const { return kind_; }
  Kind& kind() { return kind_; }
  template <typename K>
  bool is() const {
    return std::holds_alternative<K>(kind_);
  }
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&kind_);
  }

  // The display text. Never holds a header.
  std::string message() const;

  bool operator==(const NetError&) const;

 private:
  Kind kind_;
};

// The text of an Api error: "HTTP {}", "HTTP {}: {}", "{} ({})" or "{} ({}): {}".
std::string api_error_text(const net_error::Api& api);

// A refused answer as NetError::Api: the body read as problem details, else its first 500
// characters as the message. The application's own tasks call it `api_error_from_response_app`.
NetError api_error_from_response(const platform::http::Response& response);

// A failed transfer: an answer that could not be decoded is UnexpectedResponse, a transfer the
// caller stopped is Cancelled, every other failure Unreachable. The text is the client's one-line
// description of the failure ("error sending request" and the like), followed by " for url ({})"
// when `url` is not empty (callers pass web API addresses only).
NetError map_transport_error(const platform::http::Error& error, std::string_view url);

core_types::CoreError core_error_from_net(NetError error);
core_types::CoreError core_error_from_credential_store(std::string_view failure);

}  // namespace qv::net

template <>
struct fmt::formatter<qv::net::NetError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::net::NetError& e, fmt::format_context& ctx) const;
};
