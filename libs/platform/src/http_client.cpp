#include "qv/platform/http/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include "qv/platform/http/http_request_count.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::platform::http {
namespace {

// Every request handed to `Client::send`, counted before it is checked or sent.
std::atomic<std::uint64_t> sent_requests{0};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lx = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
           auto ly = (y >= 'A' && y <= 'Z') ? static_cast<char>(y + 32) : y;
           return lx == ly;
         });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

constexpr long kMaxRedirects = 10;

struct Transfer {
  Response response;
  std::uint64_t limit = 0;
  bool too_large = false;
  bool stopped = false;
  bool stalled = false;
  // The stall watch: the bytes moved either way when they last changed, and when that was.
  curl_off_t moved = 0;
  std::chrono::steady_clock::time_point moved_at = std::chrono::steady_clock::now();
  bool head_seen = false;
  bool follows_redirects = false;
  CURL* easy = nullptr;
  const Request* request = nullptr;
};

// Hands the final answer's status and headers to the request's head callback once.
bool deliver_head(Transfer& t) {
  if (t.head_seen || !t.request->on_head) return true;
  t.head_seen = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    t.response.url = effective;
  }
  if (!t.request->on_head(t.response)) {
    t.stopped = true;
    return false;
  }
  return true;
}

bool interrupted(const Request& r) {
  return (r.abort && r.abort->load(std::memory_order_relaxed)) || (r.interrupter && r.interrupter->interrupted());
}

curl_socket_t open_socket(void* user, curlsocktype, struct curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s == CURL_SOCKET_BAD) return s;
  if (!t->request->interrupter->attach(s)) {
    ::close(s);
    return CURL_SOCKET_BAD;
  }
  return s;
}

int close_socket(void* user, curl_socket_t s) {
  auto* t = static_cast<Transfer*>(user);
  t->request->interrupter->detach(s);
  return ::close(s);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!deliver_head(*t)) return 0;  // aborts the transfer
  if (t->request->on_body) {
    if (!t->request->on_body(std::string_view(data, n))) {
      t->stopped = true;
      return 0;  // aborts the transfer
    }
    return n;
  }
  if (t->response.body.size() + n > t->limit) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->response.body.append(data, n);
  return n;
}

// Whether the header block that just ended is the final answer's: not an interim 1xx answer (nor
// a proxy's answer to CONNECT, which leaves the status 0), and not a redirect that is followed.
bool final_head_ended(const Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return false;
  return !(t.follows_redirects && status >= 300 && status <= 399);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    // The head goes out as soon as it has arrived, so a caller can tell a slow answer from a
    // stream that went silent after its head. A followed redirect's head waits for the body or
    // the end, as what comes after it decides which answer is the final one.
    if (!t->head_seen && t->request->on_head && final_head_ended(*t) && !deliver_head(*t)) return 0;
    return n;
  }
  if (line.starts_with("HTTP/")) {
    // A new status line (after 1xx answers or redirects): headers start over.
    t->response.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  t->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim_ows(line.substr(colon + 1))));
  return n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = t->request->body_source(std::span<char>(buffer, size * count));
  // A body source may wait (for a rate limit) before it gives its bytes: a transfer stopped
  // meanwhile sends none of them.
  if (interrupted(*t->request)) {
    t->stopped = true;
    return CURL_READFUNC_ABORT;
  }
  return n;
}

// Called at least about once a second, also while nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  if (interrupted(*t->request)) {
    t->stopped = true;
    return 1;  // aborts the transfer
  }
  if (const auto& stall = t->request->stall_limit) {
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != t->moved) {
      t->moved = received + sent;
      t->moved_at = now;
    } else if (now - t->moved_at >= *stall) {
      t->stalled = true;
      return 1;
    }
  }
  return 0;
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Whether the address's scheme is http or https, in any case of letters.
bool starts_https(std::string_view url) { return url.size() >= 8 && iequals(url.substr(0, 8), "https://"); }

bool starts_http(std::string_view url) {
  return (url.size() >= 7 && iequals(url.substr(0, 7), "http://")) || (url.size() >= 8 && iequals(url.substr(0, 8), "https://"));
}

ErrorKind classify(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::InvalidRequest;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::Tls;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorKind::Decode;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::Redirect;
    default:
      return ErrorKind::Transport;
  }
}

}  // namespace

bool header_value_is_safe(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool header_name_is_valid(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(c) != std::string_view::npos;
  });
}

void TransferInterrupter::interrupt() {
  std::lock_guard lock(mutex_);
  if (interrupted_) return;
  interrupted_ = true;
  // Wakes a transfer blocked in poll or recv at once; curl closes the socket itself later.
  for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
  wake_.notify_all();
}

bool TransferInterrupter::interrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

bool TransferInterrupter::sleep_for(std::chrono::nanoseconds delay) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, delay, [&] { return interrupted_; });
  return interrupted_;
}

bool TransferInterrupter::attach(int socket) {
  std::lock_guard lock(mutex_);
  if (interrupted_) return false;
  sockets_.push_back(socket);
  return true;
}

void TransferInterrupter::detach(int socket) {
  std::lock_guard lock(mutex_);
  std::erase(sockets_, socket);
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

Client::Client(ClientOptions options) : options_(std::move(options)) { global_init(); }

std::uint64_t requests_sent() { return sent_requests.load(); }

std::expected<Response, Error> Client::send(const Request& request) const {
  sent_requests.fetch_add(1);
  if (!header_name_is_valid(request.method)) {
    return std::unexpected(Error{ErrorKind::InvalidRequest, "invalid request method"});
  }
  std::unique_ptr<curl_slist, ListFree> list;
  auto add_header = [&](const Header& h) -> std::optional<Error> {
    if (!header_name_is_valid(h.name)) {
      return Error{ErrorKind::InvalidRequest, fmt::format("invalid header name `{}`", h.name)};
    }
    if (!header_value_is_safe(h.value)) {
      return Error{ErrorKind::InvalidRequest,
                   fmt::format("the value of header `{}` holds a line break", h.name)};
    }
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    auto* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return Error{ErrorKind::Transport, "out of memory"};
    list.release();
    list.reset(next);
    return std::nullopt;
  };
  for (const auto& h : options_.default_headers) {
    bool overridden = std::any_of(request.headers.begin(), request.headers.end(),
                                  [&](const Header& r) { return iequals(r.name, h.name); });
    if (!overridden) {
      if (auto e = add_header(h)) return std::unexpected(*e);
    }
  }
  for (const auto& h : request.headers) {
    if (auto e = add_header(h)) return std::unexpected(*e);
  }
  // Without this, curl adds "Expect: 100-continue" to larger uploads. "Expect:" takes the header
  // out; an empty "Expect" (what add_header makes of an empty value) is refused by strict servers.
  if (auto* next = curl_slist_append(list.get(), "Expect:")) {
    list.release();
    list.reset(next);
  } else {
    return std::unexpected(Error{ErrorKind::Transport, "out of memory"});
  }

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return std::unexpected(Error{ErrorKind::Transport, "cannot start a transfer"});
  CURL* c = easy.get();
  Transfer t;
  t.request = &request;
  t.easy = c;
  t.limit = request.max_body_bytes.value_or(options_.max_body_bytes);
  char errbuf[CURL_ERROR_SIZE] = {0};
  const auto timeout = request.timeout.value_or(options_.timeout);

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request asked over https follows no redirect to plain http, whatever its rule says: the
  // installation id and the client's other headers, and a body sent again after a 307 or 308,
  // would go to anyone on the way in the clear (the bearer token alone never leaves its origin).
  // A redirect from https to any other https address is still followed.
  const Redirects asked = request.redirects.value_or(options_.redirects);
  const Redirects redirects = asked == Redirects::any && starts_https(request.url) ? Redirects::https : asked;
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, redirects == Redirects::https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  t.follows_redirects = redirects == Redirects::any || redirects == Redirects::https;
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.follows_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file->c_str());
  if (!request.identity_encoding) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.interrupter) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &close_socket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &t);
  }
  if (request.abort || request.interrupter || request.stall_limit) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (request.body_source) {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    if (request.body_size) {
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_size));
    }
    // CURLOPT_UPLOAD makes a PUT; keep the caller's method.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (!request.body.empty() || (request.method != "GET" && request.method != "HEAD")) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  }

  if (interrupted(request)) {
    return std::unexpected(Error{ErrorKind::Aborted, "the transfer was stopped"});
  }
  t.moved_at = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK && !t.stopped) deliver_head(t);
  if (t.stalled) {
    const auto ms = request.stall_limit->count();
    const std::string span = ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
    return std::unexpected(Error{ErrorKind::Timeout, fmt::format("the transfer stalled: nothing moved for {}", span)});
  }
  if (t.stopped || (rc != CURLE_OK && interrupted(request))) {
    return std::unexpected(Error{ErrorKind::Aborted, "the transfer was stopped"});
  }
  if (t.too_large) {
    return std::unexpected(Error{ErrorKind::TooLarge,
                                 fmt::format("the response body is larger than {} bytes", t.limit)});
  }
  // When the request's own address is http or https, the protocol refused is where a redirect
  // pointed.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects == Redirects::https && starts_http(request.url)) {
    return std::unexpected(Error{ErrorKind::Redirect, std::string(kInsecureRedirectText)});
  }
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(Error{classify(rc), std::move(detail)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    t.response.url = effective;
  } else {
    t.response.url = request.url;
  }
  return std::move(t.response);
}

}  // namespace qv::platform::http
