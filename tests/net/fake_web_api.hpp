#pragma once
// A fake of the web API on 127.0.0.1 for the platform client's tests: answers each request from a
// table of replies by method and raw request target, records every request it receives, can hold
// an answer back until the test lets it go, and can read a request's body as slowly as a slow line
// brings it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/loopback_server.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/async/runtime.hpp"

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
  // A body of `stream_length` bytes written as the client reads it: called with the offset reached,
  // it writes the next bytes into the sink (false ends the connection).
  std::function<bool(std::size_t offset, httplib::DataSink& sink)> stream = nullptr;
  std::size_t stream_length = 0;
};

inline Reply json_reply(std::string body, int status = 200) { return Reply{status, std::move(body), {}, "application/json"}; }

class FakeWebApi {
 public:
  using Handler = std::function<Reply(const httplib::Request&)>;

  FakeWebApi() {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    // A body is read here, at the pace the target was given.
    auto read_then_serve = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      std::optional<Pace> pace;
      {
        std::lock_guard lock(mutex_);
        if (auto found = paces_.find(req.target.empty() ? req.path : req.target); found != paces_.end()) pace = found->second;
      }
      httplib::Request whole = req;
      std::size_t since_pause = 0;
      read([&](const char* data, std::size_t length) {
        whole.body.append(data, length);
        since_pause += length;
        if (pace && since_pause >= pace->bytes) {
          since_pause = 0;
          std::this_thread::sleep_for(pace->pause);
        }
        return true;
      });
      answer(whole, res);
    };
    server_.server.Get(".*", serve);
    server_.server.Post(".*", serve);
    server_.server.Post(".*", read_then_serve);
    server_.server.Put(".*", serve);
    server_.server.Put(".*", read_then_serve);
    server_.server.Patch(".*", serve);
    server_.server.Patch(".*", read_then_serve);
    server_.server.Delete(".*", serve);
    server_.start();
  }

  // Reads the bodies sent to `target` `bytes` at a time with a `pause` after each: a line that is
  // slow but never stands still.
  void read_slowly(std::string target, std::size_t bytes, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    paces_[std::move(target)] = Pace{bytes, pause};
  }

  void on(std::string method, std::string target, Reply reply) {
    on(std::move(method), std::move(target), [reply](const httplib::Request&) { return reply; });
  }
  void on(std::string method, std::string target, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(target)}] = std::move(handler);
  }

  // Answers every request of that method whose whole target matches `pattern` and that no exact
  // route answers; the first such route added wins.
  void on_matching(std::string method, const std::string& pattern, Handler handler) {
    std::lock_guard lock(mutex_);
    patterns_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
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
      const std::string& target = req.target.empty() ? req.path : req.target;
      seen_.push_back({req.method, target, req.body, req.headers});
      auto found = routes_.find({req.method, target});
      if (found != routes_.end()) {
        handler = found->second;
      } else {
        for (const auto& route : patterns_) {
          if (route.method == req.method && std::regex_match(target, route.pattern)) {
            handler = route.handler;
            break;
          }
        }
      }
    }
    arrived_.notify_all();
    Reply reply = handler ? handler(req) : json_reply(R"({"title":"Not Found","status":404})", 404);
    // A range of a whole body is answered as a server does: 206 with that part (the server cuts it).
    const bool ranged = reply.status == 200 && !req.ranges.empty() && !reply.body.empty() && !reply.drop && !reply.stream;
    res.status = ranged ? 206 : reply.status;
    if (reply.drop) {
      res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.stream) {
      res.set_content_provider(reply.stream_length, reply.content_type.c_str(),
                               [stream = reply.stream](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return stream(offset, sink);
                               });
      return;
    }
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
  }

  struct Pace {
    std::size_t bytes = 0;
    std::chrono::milliseconds pause{0};
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, Pace> paces_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  struct PatternRoute {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  std::vector<PatternRoute> patterns_;
  std::vector<Recorded> seen_;
  qv::testing::LoopbackServer server_;
};

// The runtime, the fake and clients of it with or without a token.
class FakeWebApiTest : public ::testing::Test {
 protected:
  ApiClient client(std::optional<std::string> token = "token-1") {
    auto config = ClientConfig::create(api.base_url(), "1.2.3", "stable", "install-1", std::chrono::seconds(10));
    auto http = build_api_http_client(*config, runtime.transfer_executor());
    std::shared_ptr<AccessTokenProvider> tokens;
    if (token) {
      tokens = std::make_shared<FixedTokenSource>(*token);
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
