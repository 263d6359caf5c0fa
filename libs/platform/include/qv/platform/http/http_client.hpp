#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP client over libcurl: one request, one whole response in memory. TLS peers are
// verified against the system's certificate store; proxies follow the environment.
namespace qv::platform::http {

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // kept out of logs and error texts (tokens, cookies)
};

struct Response;

// Which redirects a transfer follows (at most 10 in either case).
enum class Redirects {
  none,         // the 3xx answer is the answer
  any,          // anywhere; "Authorization" and "Cookie" never go to another origin, and a request
                // asked over https follows none to plain http (as under `https`)
  https,        // as `any`, but only to https addresses: one pointing elsewhere fails (kInsecureRedirectText)
};

// The failure (ErrorKind::Redirect) of a transfer whose answer redirects away from https under
// Redirects::https: the request's headers never go out in the clear.
inline constexpr std::string_view kInsecureRedirectText = "the answer redirects to an address that is not https";

// Stops a transfer in flight from any thread at once: the request's connection is shut down, so a
// transfer waiting for data does not wait for the next progress tick to notice.
class TransferInterrupter {
 public:
  // Idempotent. The transfer then ends with ErrorKind::Aborted.
  void interrupt();
  bool interrupted() const;
  // Sleeps up to `delay` on the calling thread; true when interrupted before or during the sleep.
  bool sleep_for(std::chrono::nanoseconds delay);

  // Used by the client for the sockets of the transfer.
  bool attach(int socket);
  void detach(int socket);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  std::vector<int> sockets_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Overrides of the client's limits for this request.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::uint64_t> max_body_bytes;
  // Ends a transfer that moves no byte, in either direction, for this long (ErrorKind::Timeout),
  // however long it takes as a whole: the limit for uploads and downloads, paired with no
  // whole-request time limit.
  std::optional<std::chrono::milliseconds> stall_limit;

  // A streaming request body in place of `body`: called for the next bytes, it fills the span and
  // gives how many it wrote (0 ends the body). `body_size` announces the length when known.
  std::function<std::size_t(std::span<char>)> body_source;
  std::optional<std::uint64_t> body_size;
  // A streaming answer: each received chunk of the body is handed here instead of being kept in
  // Response::body; returning false stops the transfer (ErrorKind::Aborted). Not size-limited.
  std::function<bool(std::string_view)> on_body;
  // Set to true from any thread to stop the transfer in flight (ErrorKind::Aborted).
  std::shared_ptr<const std::atomic<bool>> abort;
  // Stops the transfer at once from any thread (ErrorKind::Aborted).
  std::shared_ptr<TransferInterrupter> interrupter;
  // Called once with the status and headers of the final answer as soon as its head has arrived,
  // before its first body chunk, however long that chunk takes (where redirects are followed, the
  // head of a 3xx answer waits for the first chunk, or for the end of an answer without a body);
  // returning false stops the transfer (ErrorKind::Aborted).
  std::function<bool(const Response&)> on_head;
  // Asks for no content encoding (no "Accept-Encoding"): byte counts and ranges are of the
  // resource itself. By default every encoding curl can decode is asked for.
  bool identity_encoding = false;
  // Overrides the client's redirect rule for this request.
  std::optional<Redirects> redirects;
};

struct Response {
  int status = 0;
  // Every response header in the order received: the name as sent, the value with the blanks
  // around it removed and otherwise byte for byte (entity tags keep their quotes and "W/").
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string url;  // the address that answered, after redirects

  // The first value of a header, the name compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The body decoded to UTF-8 by the charset of "Content-Type" (UTF-8 when none or an unknown
  // one); a byte order mark decides instead and is removed; malformed input becomes U+FFFD.
  std::string text() const;
};

enum class ErrorKind {
  InvalidRequest,  // bad URL, method, header name or a header value holding CR, LF or NUL
  Connect,         // no connection (refused, unreachable, name not resolved)
  Timeout,         // a time limit ran out, or the transfer stalled
  Tls,             // the TLS handshake or the peer's certificate failed
  TooLarge,        // the body passed the size limit
  Transport,       // any other failure while sending or receiving
  Redirect,        // following a redirect failed (too many of them)
  Aborted,         // stopped by the caller (the abort flag, or a body callback that said stop)
  Decode,          // the answer's content encoding could not be decoded
};

struct Error {
  ErrorKind kind = ErrorKind::Transport;
  std::string message;
};

struct ClientOptions {
  std::string user_agent = "Quorvel";
  std::vector<Header> default_headers;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds timeout{60'000};  // whole request; zero means none
  // An answer is held in memory whole: a server that sends without end would fill it.
  std::uint64_t max_body_bytes = 64ull << 20;
  Redirects redirects = Redirects::none;
  std::optional<std::string> ca_file;  // extra trust anchors (tests); the system store otherwise
};

// True when a header value can be sent as it is: no CR, LF or NUL.
bool header_value_is_safe(std::string_view value);
// True when a header name is an HTTP token.
bool header_name_is_valid(std::string_view name);

class Client {
 public:
  explicit Client(ClientOptions options = {});
  const ClientOptions& options() const { return options_; }
  // Sends the request and reads the whole response. Safe to call from several threads.
  std::expected<Response, Error> send(const Request& request) const;

 private:
  ClientOptions options_;
};

}  // namespace qv::platform::http
