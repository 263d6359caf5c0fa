#pragma once
// A loopback fake of the web API's report endpoints: records every request and answers with the
// statuses queued for its path (200 when none is queued).
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "qv/net/client/api_client.hpp"
#include "qv/platform/http/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/run_awaitable.hpp"

namespace qv::diagnostics::testing {

struct SeenRequest {
  std::string path;
  std::string body;
  std::multimap<std::string, std::string> headers;
};

class FakeApi {
 public:
  FakeApi() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      SeenRequest seen{req.path, req.body, {}};
      for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
      requests_.push_back(std::move(seen));
      auto& queue = statuses_[req.path];
      int status = 200;
      std::string body = reply_[req.path];
      if (!queue.empty()) {
        status = queue.front();
        queue.pop_front();
      }
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    };
    server_.server.Post(R"(/v1/.*)", handler);
    server_.start();
  }
  void queue(const std::string& path, std::initializer_list<int> statuses) {
    std::lock_guard lock(mutex_);
    for (int s : statuses) statuses_[path].push_back(s);
  }
  void reply(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    reply_[path] = std::move(body);
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  std::string base_url() const { return server_.base_url(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  static std::shared_ptr<const platform::http::Client> client() {
    platform::http::ClientOptions options;
    options.default_headers.push_back({"x-install-id", "install-1"});
    return std::make_shared<const platform::http::Client>(options);
  }
  // The client with this fake's own pool for its transfers, as the senders hold it. The pool's
  // threads end with the fake, so a later test that forks (the crash hook's) starts from one thread.
  net::ApiHttpClient http() const { return net::ApiHttpClient{client(), pool_.get_executor()}; }

 private:
  mutable asio::thread_pool pool_{2};
  qv::testing::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::map<std::string, std::deque<int>> statuses_;
  std::map<std::string, std::string> reply_;
};

}  // namespace qv::diagnostics::testing
