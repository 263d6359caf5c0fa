#pragma once
// A file server on 127.0.0.1 with fault switches, and a download manager over a temporary
// library.db (holding one game install, whose downloads folder the downloads go to) with a
// recording back-off timer and a settable clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "../support/loopback_server.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"
#include "polling.hpp"

namespace qv::net::testing {

using namespace std::chrono_literals;

// How long the tests' downloads go without a byte before they count as stalled. A busy machine
// under the sanitizers can take a few hundred milliseconds to bring an attempt's first bytes, which
// a shorter limit took for a stall and retried.
constexpr std::chrono::milliseconds kStallLimit = 1s;

// What the server does for one request of a file.
struct Fault {
  int status = 0;                            // answer this status with no file bytes
  bool ignore_range = false;                 // always 200 with the whole file
  std::optional<std::uint64_t> range_start;  // a 206 claiming to start here
  std::optional<std::size_t> close_at;       // end the body cleanly after this many bytes
  std::optional<std::size_t> stall_after;    // send this many bytes, then nothing
  std::string replace;                       // send these bytes instead of the file
  std::string extra;                         // bytes after the file
  bool hold = false;                         // wait for release() before sending
  bool mute = false;                         // no answer at all for twice the stall limit
};

class FileServer {
 public:
  struct Seen {
    std::string path;
    std::optional<std::string> range;
    std::optional<std::string> accept_encoding;
  };

  FileServer() {
    srv_.server.Get(R"(/files/([a-z0-9._-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      serve(req, res);
    });
    srv_.start();
  }
  ~FileServer() {
    release();
    srv_.stop();
  }

  // The file's address; the query stands for a signature.
  std::string url(const std::string& name) const {
    return srv_.base_url() + "files/" + name + "?sig=s3cr3t-" + name;
  }
  void put(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  // Faults for the next requests of the file, one per request; later requests behave.
  void faults(const std::string& name, std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    faults_[name] = std::move(faults);
  }
  void always(const std::string& name, Fault fault) {
    std::lock_guard lock(mutex_);
    always_[name] = fault;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }
  std::vector<Seen> seen(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& s : seen_) {
      if (s.path == "/files/" + name) out.push_back(s);
    }
    return out;
  }
  int active() const { return active_.load(); }
  int max_active() const { return max_active_.load(); }
  void reset_max_active() { max_active_.store(active_.load()); }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    Fault fault;
    std::string bytes;
    {
      std::lock_guard lock(mutex_);
      Seen s{req.path, std::nullopt, std::nullopt};
      if (req.has_header("Range")) s.range = req.get_header_value("Range");
      if (req.has_header("Accept-Encoding")) s.accept_encoding = req.get_header_value("Accept-Encoding");
      seen_.push_back(s);
      auto& queued = faults_[name];
      if (!queued.empty()) {
        fault = queued.front();
        queued.erase(queued.begin());
      } else if (auto it = always_.find(name); it != always_.end()) {
        fault = it->second;
      }
      bytes = files_[name];
    }
    if (fault.mute) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, 2 * kStallLimit, [&] { return released_; });
      res.status = 503;
      return;
    }
    if (fault.status != 0) {
      res.status = fault.status;
      return;
    }
    std::uint64_t start = 0;
    if (!fault.ignore_range && req.has_header("Range")) {
      const auto r = req.get_header_value("Range");  // "bytes=N-"
      start = std::stoull(r.substr(6));
    }
    std::string body = fault.replace.empty() ? bytes : fault.replace;
    if (start > body.size()) start = body.size();
    if (fault.range_start) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(*fault.range_start) + "-" +
                                          std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
      body = body.substr(*fault.range_start);
    } else if (start > 0) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) +
                                          "/" + std::to_string(body.size()));
      body = body.substr(start);
    } else {
      res.status = 200;
    }
    body += fault.extra;
    std::size_t limit = body.size();
    if (fault.close_at) limit = std::min(limit, *fault.close_at);
    if (fault.stall_after) limit = std::min(limit, *fault.stall_after);
    const bool stall = fault.stall_after.has_value();
    const bool hold = fault.hold;
    res.set_chunked_content_provider("application/octet-stream", [this, body, limit, stall, hold](
                                                                     std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        const int now = ++active_;
        for (int m = max_active_.load(); now > m && !max_active_.compare_exchange_weak(m, now);) {
        }
        if (hold) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, 10s, [&] { return released_; });
        }
      }
      if (offset < limit) {
        const std::size_t n = std::min<std::size_t>(limit - offset, 16384);
        if (sink.write(body.data() + offset, n)) return true;
        --active_;
        return false;
      }
      if (stall) {
        // Nothing more for twice the tests' stall limit, then the connection closes.
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, 2 * kStallLimit, [&] { return released_; });
        --active_;
        return false;
      }
      --active_;
      sink.done();
      return true;
    });
  }

  qv::testing::LoopbackServer srv_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<Fault>> faults_;
  std::map<std::string, Fault> always_;
  std::vector<Seen> seen_;
  std::atomic<int> active_{0};
  std::atomic<int> max_active_{0};
};

// Records every back-off delay; returns at once unless held, then waits for let_go().
class RecordingSleeper final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(delay);
      if (!hold_) co_return;
      seen = gate_.version();
    }
    ++sleeping_;
    co_await gate_.changed(seen);
    --sleeping_;
  }
  std::vector<std::chrono::nanoseconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
  }
  void let_go() { gate_.notify(); }
  int sleeping() const { return sleeping_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> delays_;
  bool hold_ = false;
  platform::AsyncNotifier gate_;
  std::atomic<int> sleeping_{0};
};

class SettableClock final : public core::Clock {
 public:
  platform::TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_ ? *now_ : platform::now();
  }
  void set(platform::TimePoint t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }

 private:
  std::mutex mutex_;
  std::optional<platform::TimePoint> now_;
};

inline core_types::Digest sha256_of(const std::string& bytes) { return platform::sha256(bytes); }

inline std::string pattern(std::size_t n, char seed = 'a') {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + (i * 7 + i / 13) % 26);
  return out;
}

class DownloadHarness {
 public:
  DownloadHarness() {
    root_ = std::filesystem::temp_directory_path() /
            ("qv-downloads-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
    db_ = *store::open_library_db(root_ / "library.db", store::MIGRATIONS);
    store_ = std::make_shared<LibraryDownloadStore>(db_);
    // The game install whose downloads folder the downloads go to, as the library names it.
    repo_ = std::make_shared<store::StoreRepo>(db_);
    core_types::StoredInstall install;
    install.id = "i1";
    install.root = root_ / "game";
    install.staging_root = root_ / "library";
    install.is_active = true;
    (void)repo_->save_install(install);
  }
  ~DownloadHarness() {
    server.release();
    queue_.reset();
    runtime_.stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  DownloadConfig config() const {
    DownloadConfig c;
    c.stall_limit = kStallLimit;
    c.progress_interval = 1ms;
    c.save_interval = 5ms;
    return c;
  }
  std::shared_ptr<DownloadQueue> start(std::optional<DownloadConfig> c = std::nullopt) {
    DownloadDeps deps;
    deps.http = ApiHttpClient{std::make_shared<platform::http::Client>(client_options), runtime_.transfer_executor()};
    deps.tasks = runtime_.executor();
    deps.listener = [this](const DownloadEntry& e) {
      std::lock_guard lock(mutex_);
      heard_.push_back(e);
    };
    deps.store = store_;
    deps.clock = clock;
    deps.backoff = backoff;
    deps.places = places();
    queue_ = DownloadQueue::create(c.value_or(config()), std::move(deps));
    return queue_;
  }
  // Where the library lets downloads be written, as the backend asks it.
  core::DownloadPlaceCheck places() const {
    return [repo = repo_](const std::filesystem::path& file) { return core::check_download_place(*repo, file); };
  }
  // Keeps every task thread of the manager busy until the answer is called: meanwhile no job
  // reacts to anything, so calls made in between all come before the job's next step.
  std::function<void()> hold_tasks() {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    auto busy = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(runtime_.worker_count()));
    for (unsigned i = 0; i < runtime_.worker_count(); ++i) {
      asio::post(runtime_.executor(), [open, busy] {
        busy->count_down();
        open.wait();
      });
    }
    busy->wait();
    return [gate] { gate->set_value(); };
  }
  // Stops the runtime as the program does when it ends (the destructor's stop is then a no-op).
  void stop_runtime() { runtime_.stop(); }
  // The runtime the manager's jobs run on, for the other services of a test to share it.
  platform::Runtime& runtime() { return runtime_; }
  // Drops the manager (a restart) after stopping its jobs.
  void stop_queue() { queue_.reset(); }

  core::DownloadRequest request(const std::string& name, const std::string& bytes,
                                std::optional<std::string> suggested = std::nullopt) {
    core::DownloadRequest r;
    r.url = core_types::SecretText(server.url(name));
    r.file_name = suggested.value_or(name);
    r.sha256 = sha256_of(bytes);
    r.size = bytes.size();
    r.expires_at = platform::now() + std::chrono::hours(1);
    r.folder = downloads();
    r.mod_ref = *manifest::RefParts::from_text("aa/" + std::string("mod-") + std::to_string(name.size()));
    r.name = "Mod " + name;
    r.version_id = "v-" + name;
    r.version = *platform::Version::parse("1.0.0");
    return r;
  }
  // The downloads folder of the install "i1".
  std::filesystem::path downloads() const { return root_ / "library" / "downloads"; }
  const std::filesystem::path& root() const { return root_; }
  std::shared_ptr<store::LibraryDb> db() const { return db_; }
  std::shared_ptr<LibraryDownloadStore> store() const { return store_; }
  std::vector<DownloadEntry> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

  FileServer server;
  // The options of the manager's HTTP client, as start() builds it.
  platform::http::ClientOptions client_options;
  std::shared_ptr<RecordingSleeper> backoff = std::make_shared<RecordingSleeper>();
  std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  platform::Runtime runtime_{2, 6};
  std::filesystem::path root_;
  std::shared_ptr<store::LibraryDb> db_;
  std::shared_ptr<LibraryDownloadStore> store_;
  std::shared_ptr<store::StoreRepo> repo_;
  std::shared_ptr<DownloadQueue> queue_;
  mutable std::mutex mutex_;
  std::vector<DownloadEntry> heard_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qv::net::testing
