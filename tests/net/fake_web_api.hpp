#pragma once
// A fake of the web API on 127.0.0.1 for the platform client's tests: answers each request from a
// table of replies by method and raw request target, records every request it receives, and can
// hold an answer back until the test lets it go.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/loopback_server.hpp"
#include "qv/net/api_client.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::net::testing {

struct Recorded {
  std::string method;
  std::string target;  // as sent: path and query, percent escapes unchanged
  std::string body;
  httplib::Headers headers;

  std::optional<std::string> header(const std::string& name) const {
    auto found = headers.find(name);  // names compared without case
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "application/json";
  bool drop = false;  // the head promises a body that never comes: the connection ends early
};

inline Reply json_reply(std::string body, int status = 200) { return Reply{status, std::move(body), {}, "application/json"}; }

class FakeWebApi {
 public:
  using Handler = std::function<Reply(const httplib::Request&)>;

  FakeWebApi() {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.server.Get(".*", serve);
    server_.server.Post(".*", serve);
    server_.server.Put(".*", serve);
    server_.server.Patch(".*", serve);
    server_.server.Delete(".*", serve);
    server_.start();
  }

  void on(std::string method, std::string target, Reply reply) {
    on(std::move(method), std::move(target), [reply](const httplib::Request&) { return reply; });
  }
  void on(std::string method, std::string target, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(target)}] = std::move(handler);
  }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<Recorded> requests_to(const std::string& method, const std::string& target) const {
    std::vector<Recorded> out;
    for (auto& r : requests()) {
      if (r.method == method && r.target == target) out.push_back(r);
    }
    return out;
  }
  // Blocks until `count` requests have arrived (or five seconds passed); true when they did.
  bool wait_for_requests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.size() >= count; });
  }

  std::string base_url() const { return server_.base_url(); }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.target.empty() ? req.path : req.target, req.body, req.headers});
      auto found = routes_.find({req.method, req.target.empty() ? req.path : req.target});
      if (found != routes_.end()) handler = found->second;
    }
    arrived_.notify_all();
    Reply reply = handler ? handler(req) : json_reply(R"({"title":"Not Found","status":404})", 404);
    res.status = reply.status;
    if (reply.drop) {
      res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<Recorded> seen_;
  qv::testing::LoopbackServer server_;
};

// The runtime, the fake and clients of it with or without a token.
class FakeWebApiTest : public ::testing::Test {
 protected:
  ApiClient client(std::optional<std::string> token = "token-1") {
    auto config = ClientConfig::create(api.base_url(), "1.2.3", "stable", "install-1", std::chrono::seconds(10));
    auto http = build_api_http_client(*config, runtime.blocking_executor());
    std::shared_ptr<AccessTokenProvider> tokens;
    if (token) {
      tokens = std::make_shared<FixedTokenProvider>(*token);
    } else {
      tokens = std::make_shared<NoTokenProvider>();
    }
    return ApiClient(*http, *config, std::move(tokens));
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return platform::run_sync(runtime, std::move(task));
  }

  platform::Runtime runtime{2, 6};
  FakeWebApi api;
};

}  // namespace qv::net::testing
