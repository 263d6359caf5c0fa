#pragma once
// A fake of the web API's upload endpoints on 127.0.0.1 with fault switches, a token source that
// counts its renewals, a timer that takes no real time, and an upload manager over a temporary
// library.db.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/loopback_server.hpp"
#include "qv/archive/hash.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/net/uploads/upload_store.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "polling.hpp"

namespace qv::net::testing {

using namespace std::chrono_literals;

// What the fake does with one part request.
struct PartFault {
  enum class Kind { Drop, Status, AckOther, Hold, Trailing };
  Kind kind = Kind::Drop;
  int value = 0;  // the status, or the part number acknowledged
};

struct PartSeen {
  std::uint32_t n = 0;
  std::size_t bytes = 0;
  std::string authorization;
  std::string target;
  std::string upload;  // the upload id in the address
  std::string content_type;
  std::string content_length;
  // What the fake answered: a status, or 0 for a dropped connection; -1 while still in hand.
  int answer = -1;
};

class FakeUploadService {
 public:
  FakeUploadService() {
    auto& s = srv_.server;
    // Held part requests and idle kept-alive connections each take a thread of the server.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.Post(R"(/v1/versions/([^/]+)/uploads)", [this](const httplib::Request& req, httplib::Response& res) {
      start(req, res);
    });
    s.Put(R"(/v1/uploads/(.+)/parts/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      part(req, res);
    });
    s.Post(R"(/v1/uploads/([^/]+)/complete)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      completions_.push_back(req.body);
      if (complete_status_ != 200) {
        res.status = complete_status_;
        return;
      }
      res.set_content(R"({"processingId":"proc-1"})", "application/json");
    });
    s.Get(R"(/v1/versions/([^/]+)/status)", [this](const httplib::Request& req, httplib::Response& res) {
      std::pair<int, std::string> reply{200, R"({"id":"v1","status":"published"})"};
      {
        std::lock_guard lock(mutex_);
        ++status_requests_;
        if (!statuses_.empty()) {
          reply = statuses_.front();
          if (statuses_.size() > 1) statuses_.pop_front();
        }
      }
      (void)req;
      if (reply.first == 0) {
        drop(res);
        return;
      }
      res.status = reply.first;
      res.set_content(reply.second, "application/json");
    });
    s.Delete(R"(/v1/uploads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      deletes_.push_back(req.target);
      res.status = delete_status_;
    });
    srv_.start();
  }
  ~FakeUploadService() {
    release_all();
    srv_.stop();
  }

  std::string base_url() const { return srv_.base_url(); }

  // The start answer: upload id, part size and count; the parts already stored are listed.
  void set_upload(std::string id, std::uint64_t part_size, std::uint32_t part_count) {
    std::lock_guard lock(mutex_);
    upload_id_ = std::move(id);
    part_size_ = part_size;
    part_count_ = part_count;
  }
  // Extra text spliced into the start answer's "receivedParts" (for duplicates).
  void set_received_override(std::optional<std::string> json) {
    std::lock_guard lock(mutex_);
    received_override_ = std::move(json);
  }
  // Each start answers its own id: the upload id followed by "-" and the start's number (from 1).
  void number_upload_ids(bool on) {
    std::lock_guard lock(mutex_);
    number_ids_ = on;
  }
  // The start with this number (from 1) fails with status 500; 0: none.
  void fail_start_number(int n) {
    std::lock_guard lock(mutex_);
    failing_start_ = n;
  }
  void set_answer_upload_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    answer_id_ = std::move(id);
  }
  // 0: the connection is dropped; otherwise that status.
  void set_start_status(int status) {
    std::lock_guard lock(mutex_);
    start_status_ = status;
  }
  // The start request waits until released.
  void hold_start(bool on) {
    std::lock_guard lock(mutex_);
    hold_start_ = on;
  }
  void part_faults(std::uint32_t n, std::vector<PartFault> faults) {
    std::lock_guard lock(mutex_);
    part_faults_[n] = std::deque<PartFault>(faults.begin(), faults.end());
  }
  // Every part request waits until its number is let through.
  void gate_parts(bool on) {
    std::lock_guard lock(mutex_);
    gated_ = on;
  }
  void let_through(std::uint32_t n) {
    std::lock_guard lock(mutex_);
    allowed_.insert(n);
    wake_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }
  void set_complete_status(int status) {
    std::lock_guard lock(mutex_);
    complete_status_ = status;
  }
  // Answers of the status address in order; the last one repeats. Status 0 drops the connection.
  void statuses(std::vector<std::pair<int, std::string>> replies) {
    std::lock_guard lock(mutex_);
    statuses_ = std::deque<std::pair<int, std::string>>(replies.begin(), replies.end());
  }
  void set_delete_status(int status) {
    std::lock_guard lock(mutex_);
    delete_status_ = status;
  }
  void forget_stored() {
    std::lock_guard lock(mutex_);
    stored_.clear();
  }

  std::vector<PartSeen> parts() const {
    std::lock_guard lock(mutex_);
    return parts_;
  }
  std::set<std::uint32_t> stored() const {
    std::lock_guard lock(mutex_);
    std::set<std::uint32_t> out;
    for (const auto& [n, _] : stored_) out.insert(n);
    return out;
  }
  std::vector<std::string> completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
  }
  std::vector<std::string> deletes() const {
    std::lock_guard lock(mutex_);
    return deletes_;
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int status_requests() const {
    std::lock_guard lock(mutex_);
    return status_requests_;
  }
  int waiting_parts() const { return waiting_.load(); }
  // Part requests still being answered, stored parts included: 0 once every part seen is settled.
  int parts_in_hand() const { return in_hand_.load(); }

 private:
  static void drop(httplib::Response& res) {
    // Headers promise a body that never comes: the client sees the connection end early.
    res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }

  void start(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    ++starts_;
    start_bodies_.push_back(req.body);
    if (hold_start_) wake_.wait_for(lock, 10s, [&] { return released_; });
    if (start_status_ != 200 || starts_ == failing_start_) {
      const int status = starts_ == failing_start_ ? 500 : start_status_;
      lock.unlock();
      if (status == 0) {
        drop(res);
      } else {
        res.status = status;
      }
      return;
    }
    std::string received;
    if (received_override_) {
      received = *received_override_;
    } else {
      for (const auto& [n, etag] : stored_) {
        if (!received.empty()) received += ',';
        received += "{\"n\":" + std::to_string(n) + ",\"etag\":\"" + etag + "\"}";
      }
    }
    const std::string id = number_ids_ ? upload_id_ + "-" + std::to_string(starts_) : answer_id_.value_or(upload_id_);
    res.set_content("{\"uploadId\":\"" + id + "\",\"partSize\":" + std::to_string(part_size_) +
                        ",\"partCount\":" + std::to_string(part_count_) + ",\"receivedParts\":[" + received + "]}",
                    "application/json");
  }

  void part(const httplib::Request& req, httplib::Response& res) {
    ++in_hand_;
    struct Done {
      std::atomic<int>& count;
      ~Done() { --count; }
    } done{in_hand_};
    const auto n = static_cast<std::uint32_t>(std::stoul(req.matches[2]));
    PartFault fault{PartFault::Kind::Status, 0};
    bool faulted = false;
    std::size_t seen = 0;
    const auto answered = [&](int status) {
      std::lock_guard lock(mutex_);
      parts_[seen].answer = status;
    };
    {
      std::unique_lock lock(mutex_);
      seen = parts_.size();
      parts_.push_back(PartSeen{n, req.body.size(), req.get_header_value("Authorization"), req.target, req.matches[1],
                                req.get_header_value("Content-Type"), req.get_header_value("Content-Length")});
      auto& queued = part_faults_[n];
      if (!queued.empty()) {
        fault = queued.front();
        queued.pop_front();
        faulted = true;
      }
      if (gated_) {
        ++waiting_;
        wake_.wait_for(lock, 10s, [&] { return released_ || allowed_.contains(n); });
        --waiting_;
      }
      if (faulted && fault.kind == PartFault::Kind::Hold) {
        ++waiting_;
        wake_.wait_for(lock, 10s, [&] { return released_; });
        --waiting_;
      }
    }
    if (faulted) {
      switch (fault.kind) {
        case PartFault::Kind::Drop:
          answered(0);
          drop(res);
          return;
        case PartFault::Kind::Status:
          answered(fault.value);
          res.status = fault.value;
          res.set_content("{\"title\":\"refused\",\"status\":" + std::to_string(fault.value) + "}", "application/json");
          return;
        case PartFault::Kind::AckOther:
          answered(200);
          res.set_content("{\"n\":" + std::to_string(fault.value) + ",\"etag\":\"x\"}", "application/json");
          return;
        case PartFault::Kind::Trailing:
          answered(200);
          res.set_content("{\"n\":" + std::to_string(n) + ",\"etag\":\"x\"} and more", "application/json");
          return;
        case PartFault::Kind::Hold:
          break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      stored_[n] = "e" + std::to_string(n);
      parts_[seen].answer = 200;
    }
    res.set_content("{\"n\":" + std::to_string(n) + ",\"etag\":\"e" + std::to_string(n) + "\"}", "application/json");
  }

  qv::testing::LoopbackServer srv_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::string upload_id_ = "up-1";
  std::optional<std::string> answer_id_;
  std::uint64_t part_size_ = 4;
  std::uint32_t part_count_ = 0;
  std::optional<std::string> received_override_;
  int start_status_ = 200;
  bool number_ids_ = false;
  int failing_start_ = 0;
  bool hold_start_ = false;
  int starts_ = 0;
  std::vector<std::string> start_bodies_;
  std::map<std::uint32_t, std::deque<PartFault>> part_faults_;
  bool gated_ = false;
  std::set<std::uint32_t> allowed_;
  std::atomic<int> waiting_{0};
  std::atomic<int> in_hand_{0};
  std::map<std::uint32_t, std::string> stored_;
  std::vector<PartSeen> parts_;
  int complete_status_ = 200;
  std::vector<std::string> completions_;
  std::deque<std::pair<int, std::string>> statuses_;
  int status_requests_ = 0;
  int delete_status_ = 204;
  std::vector<std::string> deletes_;
};

// Hands out "tok-1" and, after a 401, "tok-2" (or none when told so); counts renewals.
class CountingTokens final : public AccessTokenProvider {
 public:
  asio::awaitable<std::optional<std::string>> current_token() override {
    if (signed_out.load()) co_return std::nullopt;
    co_return std::string(renewals.load() > 0 ? "tok-2" : "tok-1");
  }
  asio::awaitable<std::optional<std::string>> renewed_token(std::string) override {
    ++renewals;
    if (refuse_renewal.load()) co_return std::nullopt;
    co_return std::string("tok-2");
  }
  std::atomic<int> renewals{0};
  std::atomic<bool> signed_out{false};
  std::atomic<bool> refuse_renewal{false};
};

// Takes no real time: records each wait and moves a fake monotonic clock on by it.
class FakeTimer final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay);
    now_ += delay;
    co_return;
  }
  std::chrono::steady_clock::time_point now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::vector<std::chrono::nanoseconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    delays_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> delays_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

class UploadHarness {
 public:
  UploadHarness() {
    root_ = std::filesystem::temp_directory_path() /
            ("qv-uploads-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
    db_ = *store::open_library_db(root_ / "library.db", store::MIGRATIONS);
    store_ = std::make_shared<LibraryUploadStore>(db_);
  }
  ~UploadHarness() {
    server.release_all();
    // An upload task still waiting for its control holds the manager that holds the control:
    // closing the manager stops such tasks, so nothing outlives the runtime.
    if (manager_) {
      manager_->close();
      // Each running task holds the manager; they end once their parts have stopped.
      for (int i = 0; i < 500 && manager_.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    manager_.reset();
    runtime_.stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  ApiClient client() {
    auto config = *ClientConfig::create(server.base_url(), "1.2.3", "stable", "install-1");
    auto http = *build_api_http_client(config, runtime_.transfer_executor());
    return ApiClient(std::move(http), std::move(config), tokens);
  }
  UploadConfig config() const {
    UploadConfig c;
    c.status_poll_interval = 3s;
    c.processing_wait_limit = 30s;
    return c;
  }
  std::shared_ptr<UploadManager> start(std::optional<UploadConfig> c = std::nullopt) {
    UploadDeps deps;
    deps.tasks = runtime_.executor();
    deps.listener = [this](const UploadProgress& p) {
      std::lock_guard lock(mutex_);
      heard_.push_back(p);
    };
    deps.store = store_;
    deps.sleeper = timer;
    deps.monotonic = [t = timer] { return t->now(); };
    manager_ = UploadManager::create(client(), c.value_or(config()), std::move(deps));
    return manager_;
  }
  void restart() { manager_.reset(); }

  // A file of `size` bytes with a known pattern.
  std::filesystem::path file(const std::string& name, std::size_t size) {
    auto p = root_ / name;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // A sparse file of `size` bytes.
  std::filesystem::path sparse(const std::string& name, std::uint64_t size) {
    auto p = root_ / name;
    std::ofstream(p, std::ios::binary).close();
    std::filesystem::resize_file(p, size);
    return p;
  }
  // Saves an upload straight into the table, as an earlier run of the program would have.
  PersistedUpload saved(const std::string& id, const std::string& version, UploadPhase phase,
                        std::uint64_t size = 40, std::uint64_t sent = 0) {
    PersistedUpload u;
    u.upload_id = id;
    u.version_id = version;
    u.size = size;
    u.sent_bytes = sent;
    u.phase = phase;
    u.package_path = file(id + ".zip", size);
    u.sha256 = archive::hash_file(u.package_path).value();  // the file it was registered with
    u.part_size = 4;
    store_->save(u);
    return u;
  }

  std::vector<UploadProgress> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  void clear_heard() {
    std::lock_guard lock(mutex_);
    heard_.clear();
  }
  std::optional<UploadProgress> progress(const std::string& id) const {
    if (!manager_) return std::nullopt;
    auto p = manager_->get(id);
    if (!p) return std::nullopt;
    return *p;
  }
  bool reaches(const std::string& id, UploadPhase phase) const {
    return eventually([&] {
      auto p = progress(id);
      return p && p->phase == phase;
    });
  }
  // Waits until the upload's task has recorded its outcome (no running task any more).
  bool settled(const std::string& id) const {
    return eventually([&] { return manager_ && !manager_->task_running(id); });
  }

  const std::filesystem::path& root() const { return root_; }
  std::shared_ptr<store::LibraryDb> db() const { return db_; }
  std::shared_ptr<LibraryUploadStore> store() const { return store_; }

  FakeUploadService server;
  std::shared_ptr<CountingTokens> tokens = std::make_shared<CountingTokens>();
  std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  platform::Runtime runtime_{2, 8};
  std::filesystem::path root_;
  std::shared_ptr<store::LibraryDb> db_;
  std::shared_ptr<LibraryUploadStore> store_;
  std::shared_ptr<UploadManager> manager_;
  mutable std::mutex mutex_;
  std::vector<UploadProgress> heard_;
};

}  // namespace qv::net::testing
