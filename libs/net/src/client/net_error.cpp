#include "qv/net/client/net_error.hpp"

#include <fmt/format.h>

#include "qv/platform/overloaded.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

using qv::platform::Overloaded;

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) platform::decode_utf8(text, pos);
  return text.substr(0, pos);
}

}  // namespace

std::string api_error_text(const net_error::Api& api) {
  if (api.problem) {
    if (api.problem->detail) return fmt::format("{} ({}): {}", api.problem->title, api.status, *api.problem->detail);
    return fmt::format("{} ({})", api.problem->title, api.status);
  }
  if (api.message.empty()) return fmt::format("HTTP {}", api.status);
  return fmt::format("HTTP {}: {}", api.status, api.message);
}

NetError::NetError(net_error::Unreachable kind) : kind_(std::in_place_type<net_error::Unreachable>, std::move(kind)) {}
NetError::NetError(net_error::Api kind) : kind_(std::in_place_type<net_error::Api>, std::move(kind)) {}
NetError::NetError(net_error::SignIn kind) : kind_(std::in_place_type<net_error::SignIn>, std::move(kind)) {}
NetError::NetError(net_error::NotSignedIn kind) : kind_(std::in_place_type<net_error::NotSignedIn>, std::move(kind)) {}
NetError::NetError(net_error::UnexpectedResponse kind)
    : kind_(std::in_place_type<net_error::UnexpectedResponse>, std::move(kind)) {}
NetError::NetError(net_error::Io kind) : kind_(std::in_place_type<net_error::Io>, std::move(kind)) {}
NetError::NetError(net_error::Corrupted kind) : kind_(std::in_place_type<net_error::Corrupted>, std::move(kind)) {}
NetError::NetError(net_error::CredentialStore kind)
    : kind_(std::in_place_type<net_error::CredentialStore>, std::move(kind)) {}
NetError::NetError(net_error::Cancelled kind) : kind_(std::in_place_type<net_error::Cancelled>, std::move(kind)) {}
NetError::NetError(net_error::Invalid kind) : kind_(std::in_place_type<net_error::Invalid>, std::move(kind)) {}
NetError::NetError(const NetError&) = default;
NetError::NetError(NetError&&) noexcept = default;
NetError& NetError::operator=(const NetError&) = default;
NetError& NetError::operator=(NetError&&) noexcept = default;
NetError::~NetError() = default;
bool NetError::operator==(const NetError&) const = default;

std::string NetError::message() const {
  return std::visit(
      Overloaded{
          [](const net_error::Unreachable& e) { return fmt::format("network unreachable: {}", e.message); },
          [](const net_error::Api& e) { return api_error_text(e); },
          [](const net_error::SignIn& e) {
            return fmt::format("sign-in failed: {}{}", e.error,
                               e.description ? fmt::format(" ({})", *e.description) : std::string());
          },
          [](const net_error::NotSignedIn&) { return std::string("not signed in"); },
          [](const net_error::UnexpectedResponse& e) {
            return fmt::format("unexpected response from {}: {}", e.url, e.message);
          },
          [](const net_error::Io& e) { return fmt::format("I/O error at {}: {}", e.path, e.error.message()); },
          [](const net_error::Corrupted& e) {
            return fmt::format("{} is corrupted: expected {}, got {}", e.what, e.expected, e.actual);
          },
          [](const net_error::CredentialStore& e) { return fmt::format("credential store: {}", e.message); },
          [](const net_error::Cancelled&) { return std::string("cancelled"); },
          [](const net_error::Invalid& e) { return e.message; },
      },
      kind_);
}

NetError api_error_from_response(const platform::http::Response& response) {
  net_error::Api api;
  api.status = static_cast<std::uint16_t>(response.status);
  const std::string text = response.text();
  if (auto problem = read_problem_details(text)) {
    api.problem = std::move(*problem);
  } else {
    api.message = first_characters(text, 500);
  }
  return api;
}

// The one-line description of a failure of the HTTP client, by its kind; the client's own detail
// (libcurl's message and the like) stays out of it.
std::string_view transport_failure_text(platform::http::ErrorKind kind) {
  using platform::http::ErrorKind;
  switch (kind) {
    case ErrorKind::InvalidRequest: return "builder error";
    case ErrorKind::TooLarge: return "request or response body error";
    case ErrorKind::Decode: return "error decoding response body";
    case ErrorKind::Redirect: return "error following redirect";
    case ErrorKind::Connect:
    case ErrorKind::Timeout:
    case ErrorKind::Tls:
    case ErrorKind::Transport:
    case ErrorKind::Aborted: break;
  }
  return "error sending request";
}

NetError map_transport_error(const platform::http::Error& error, std::string_view url) {
  using platform::http::ErrorKind;
  std::string text(transport_failure_text(error.kind));
  if (!url.empty()) text += fmt::format(" for url ({})", url);
  switch (error.kind) {
    case ErrorKind::Decode: return net_error::UnexpectedResponse{std::string(url), std::move(text)};
    // No failure of the client: the caller stopped the transfer (a paused or cancelled upload or
    // download), and a stopped operation is cancelled, not out of reach.
    case ErrorKind::Aborted: return net_error::Cancelled{};
    default: return net_error::Unreachable{std::move(text)};
  }
}

core_types::CoreError core_error_from_net(NetError error) {
  const std::string text = error.message();
  return std::visit(
      Overloaded{
          [&](net_error::Unreachable&) { return core_types::CoreError::offline(text); },
          [&](net_error::Api& e) {
            if (e.status == 401) return core_types::CoreError::not_signed_in();
            std::optional<std::string> code;
            if (e.problem) code = e.problem->code;
            return core_types::CoreError::platform(e.status, text, std::move(code));
          },
          [&](net_error::SignIn& e) {
            if (e.error == "invalid_grant" || e.error == "invalid_client") return core_types::CoreError::not_signed_in();
            if (e.error == "access_denied") {
              return core_types::CoreError::permission_denied(e.description.value_or("sign-in was denied"));
            }
            return core_types::CoreError::platform(400, text);
          },
          [&](net_error::NotSignedIn&) { return core_types::CoreError::not_signed_in(); },
          [&](net_error::UnexpectedResponse&) { return core_types::CoreError::platform(502, text, "bad_response"); },
          [&](net_error::Io& e) { return core_types::CoreError::from_io_at_path(e.path, e.error); },
          [&](net_error::Corrupted& e) {
            return core_types::CoreError::hash_mismatch(std::move(e.what), std::move(e.expected), std::move(e.actual));
          },
          [&](net_error::CredentialStore&) { return core_types::CoreError::internal(text); },
          [&](net_error::Cancelled&) { return core_types::CoreError::cancelled(); },
          [&](net_error::Invalid& e) { return core_types::CoreError::validation(std::move(e.message)); },
      },
      error.kind());
}

core_types::CoreError core_error_from_credential_store(std::string_view failure) {
  return core_error_from_net(net_error::CredentialStore{std::string(failure)});
}

}  // namespace qv::net

fmt::format_context::iterator fmt::formatter<qv::net::NetError>::format(
    const qv::net::NetError& e, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.message(), ctx);
}
