// A fake identity provider and a fake web API on 127.0.0.1, a browser that fetches the callback
// address, and tokens shaped like the provider's.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "../support/loopback_server.hpp"
#include "qv/net/sign_in/browser_opener.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/time.hpp"

namespace qv::net::test {

// An unsigned token with this payload.
inline std::string jwt(const std::string& payload) {
  return "eyJhbGciOiJub25lIn0." + platform::base64url_encode(payload) + ".c2ln";
}

// A token valid for an hour from now, with a provider session id.
inline std::string access_token(const std::string& tag, const std::string& sid = "sess_01") {
  const auto now = platform::to_unix_seconds(platform::now());
  return jwt(fmt::format(R"({{"sub":"user_{}","exp":{},"iat":{},"sid":"{}"}})", tag, now + 3600, now, sid));
}

inline std::string authenticate_answer(const std::string& access, const std::string& refresh) {
  return fmt::format(
      R"({{"user":{{"id":"user_1","email":"ada@example.com","email_verified":true}},"access_token":"{}",)"
      R"("refresh_token":"{}","organization_id":null}})",
      access, refresh);
}

struct IdpReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // before answering
  std::vector<std::pair<std::string, std::string>> headers{};  // besides the body's content type
};

struct Seen {
  std::string path;
  std::string target;  // path and query as sent
  std::string body;
  std::string authorization;
  std::chrono::steady_clock::time_point when;
};

// Records every request; answers from a script per path (the last reply repeats).
class FakeServer {
 public:
  explicit FakeServer(std::function<void(httplib::Server&, FakeServer&)> extra = {}) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      IdpReply reply;
      {
        std::lock_guard lock(mutex);
        seen.push_back(Seen{req.path, req.target, req.body, req.get_header_value("Authorization"),
                            std::chrono::steady_clock::now()});
        auto& script = replies[req.method + " " + req.path];
        if (!script.empty()) {
          reply = script.front();
          if (script.size() > 1) script.pop_front();
        } else {
          reply.status = 404;
        }
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      if (!reply.body.empty()) res.set_content(reply.body, "application/json");
      for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    };
    server.server.Get(".*", handler);
    server.server.Post(".*", handler);
    server.server.Put(".*", handler);
    if (extra) extra(server.server, *this);
    server.start();
  }

  ~FakeServer() { server.stop(); }  // before the records the handlers write go

  void script(const std::string& method_and_path, std::deque<IdpReply> script) {
    std::lock_guard lock(mutex);
    replies[method_and_path] = std::move(script);
  }
  std::vector<Seen> requests(const std::string& path) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (const auto& s : seen) {
      if (s.path == path) out.push_back(s);
    }
    return out;
  }
  std::string base_url() const { return server.base_url(); }

  qv::testing::LoopbackServer server;
  std::mutex mutex;
  std::vector<Seen> seen;
  std::map<std::string, std::deque<IdpReply>> replies;
};

// A query parameter of an address, form-decoded.
inline std::string query_param(const std::string& url, const std::string& name) {
  const auto q = url.find('?');
  if (q == std::string::npos) return {};
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Plays the user's browser: given the authorize address, it requests the callback paths that
// `requests` makes from the attempt's state, one after the other, and keeps the answers.
class TestBrowser final : public BrowserOpener {
 public:
  std::function<std::vector<std::string>(const std::string& state)> requests;
  bool refuse = false;

  std::expected<void, std::string> open(const std::string& url) override {
    join();
    std::lock_guard lock(mutex);
    opened.push_back(url);
    if (refuse) return std::unexpected(std::string("no browser on this desk"));
    if (!requests) return {};
    const std::string redirect = query_param(url, "redirect_uri");
    const std::string state = query_param(url, "state");
    const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    auto paths = requests(state);
    thread = std::thread([this, port, paths] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(10));
      for (const auto& path : paths) {
        auto res = client.Get(path);
        std::lock_guard inner(mutex);
        answers.push_back(res ? IdpReply{res->status, res->body} : IdpReply{0, httplib::to_string(res.error())});
      }
    });
    return {};
  }
  std::vector<IdpReply> finished() {
    join();
    std::lock_guard lock(mutex);
    return answers;
  }
  ~TestBrowser() override { join(); }

  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<IdpReply> answers;

 private:
  void join() {
    if (thread.joinable()) thread.join();
  }
  std::thread thread;
};

// The identity client as the wiring builds it: the provider's transport, and the sign-in module's
// token-less web API client on that transport.
inline std::shared_ptr<IdentityClient> identity_client_over(IdentityConfig config, const ClientConfig& api_config,
                                                           platform::Runtime& runtime,
                                                           std::shared_ptr<BrowserOpener> browser,
                                                           IdentityClient::MonotonicClock monotonic = {}) {
  auto transport = build_http_client(std::move(config), "Quorvel/1.0.0 (Linux; stable)", runtime.transfer_executor());
  ApiClient web_api(transport->http, api_config, std::make_shared<NoTokenProvider>());
  return std::make_shared<IdentityClient>(std::move(*transport), std::move(web_api), std::move(browser),
                                          std::move(monotonic));
}

}  // namespace qv::net::test
