#pragma once
// Absolute URLs as the WHATWG URL Standard parses and writes them, for the schemes this program
// meets: the special schemes http, https, ws, wss and ftp (hosts are domains or IP addresses,
// default ports are dropped, paths are hierarchical, "\" counts as "/") and every other scheme as a
// non-special one (opaque host, as written; a path after the host or an opaque path), which covers
// our own "quorvel" links. Relative references and "file" URLs are not supported.
//
//   auto url = qv::platform::Url::parse("HTTPS://API.Example.COM:443/v1/");
//   url->href();  // "https://api.example.com/v1/"
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

enum class UrlError {
  relative_without_base,  // no scheme
  unsupported_scheme,     // "file"
  empty_host,
  invalid_domain_character,
  invalid_idna,
  invalid_ipv4,
  invalid_ipv6,
  invalid_port,
};

// A short English text for the error ("invalid port number", ...).
std::string_view describe_url_error(UrlError error);

class Url {
 public:
  // Parses `input` as an absolute URL. Leading and trailing C0 controls and spaces are removed
  // and tabs and line breaks inside are skipped, as the standard does. Bytes that are not UTF-8
  // count as U+FFFD.
  static std::expected<Url, UrlError> parse(std::string_view input);

  // Lower case, without ':'.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, "[v6]", or for a
  // non-special scheme the opaque host as written (percent-encoded). Nothing when the URL has no
  // host (as in "quorvel:mod/a"); empty for "quorvel:///mod".
  const std::optional<std::string>& host() const { return host_; }
  // The port when given and not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path ("/a/b", "" for a non-special URL without a path, the opaque text of a
  // URL without a host whose path does not begin with "/").
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The path segments (empty for an opaque path), as stored: percent-encoded.
  const std::vector<std::string>& path_segments() const { return segments_; }
  // Without "?" / "#"; nothing when the URL has none, empty when it ends in a bare "?" or "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The standard's serialisation of the whole URL.
  std::string href() const;
  // scheme "://" host [":" port] for a special scheme; nothing otherwise.
  std::optional<std::string> origin() const;

  // Whether the host is the local machine: "localhost", 127.0.0.1 (any 127.x.y.z) or [::1].
  bool is_loopback() const;
  // Whether a request may carry the user's token or data to this address: https, or plain http
  // to this machine only (elsewhere it would travel in the clear).
  bool is_secure_or_local() const { return scheme_ == "https" || (scheme_ == "http" && is_loopback()); }

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (80 for http and ws, 443 for https and wss, 21 for ftp).
std::optional<std::uint16_t> default_port_of(std::string_view scheme);

// Decodes "%XX" escapes to bytes; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded: splits at "&", skips empty pieces, splits each at its first
// "=", turns "+" into a space and decodes escapes; the bytes are then read as UTF-8 with ill-formed
// parts replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// Why no request of the web API may go to `address`: "API URL {}: the web API is only reached over
// https (plain http only on this machine)" for a plain http address of another machine; nothing
// for an address that is fine or that does not parse (its parser's error says more).
std::optional<std::string> web_api_address_refusal(std::string_view address);

}  // namespace qv::platform
