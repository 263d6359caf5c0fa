#pragma once
// A loopback web service that answers definition requests with whatever the test set last, and
// records what the requests carried.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/loopback_server.hpp"

namespace qv::gsd::testing {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
};

struct SeenRequest {
  std::string path;
  std::string query_channel;
  std::string accept;
  std::string if_none_match;
  bool has_if_none_match = false;
  std::string authorization;
  bool has_authorization = false;
};

class GsdServer {
 public:
  GsdServer() {
    srv_.server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::lock_guard lock(mutex_);
        SeenRequest s;
        s.path = req.path;
        s.query_channel = req.get_param_value("channel");
        s.accept = req.get_header_value("Accept");
        s.has_if_none_match = req.has_header("If-None-Match");
        s.if_none_match = req.get_header_value("If-None-Match");
        s.has_authorization = req.has_header("Authorization");
        s.authorization = req.get_header_value("Authorization");
        seen_.push_back(s);
        a = answer_;
      }
      if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
      {
        // A held answer waits for release(); the bound only keeps a failed test from hanging.
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
      }
      res.status = a.status;
      for (const auto& [k, v] : a.headers) res.set_header(k, v);
      if (a.status != 304) res.set_content(a.body, a.content_type);
    });
    srv_.start();
  }
  ~GsdServer() {
    release();
    srv_.stop();
  }

  void answer(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  SeenRequest last() const { return seen().back(); }
  // Holds every answer, from now until release(), after its request has been recorded.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  std::string base_url() const { return srv_.base_url(); }
  void stop() { srv_.stop(); }

 private:
  qv::testing::LoopbackServer srv_;
  mutable std::mutex mutex_;
  Answer answer_;
  std::vector<SeenRequest> seen_;
  bool held_ = false;
  std::condition_variable released_;
};

}  // namespace qv::gsd::testing
