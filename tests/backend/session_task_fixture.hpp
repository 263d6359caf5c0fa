// A real backend for the session and account tasks: wired over a temporary data folder with a
// real library.db and an in-memory credential store (or one the test sets), its web API a cpp-httplib server on
// 127.0.0.1 whose handlers each test sets, a recording page sink, and a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <condition_variable>
#include <future>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "../store/temp_dir.hpp"
#include "../support/loopback_server.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/backend/tasks/wake_or_timeout.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"

namespace qv::backend::session_test {

using namespace std::chrono_literals;

// A clock that moves only when the test advances it. Each sleep waits until the time reaches its
// end (or it is cancelled, e.g. by a wake-up winning a race).
class ManualTaskClock final : public platform::Sleeper, public std::enable_shared_from_this<ManualTaskClock> {
 public:
  using Monotonic = std::chrono::steady_clock::time_point;

  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    auto signal = platform::AsyncSignal::create();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = ++next_id_;
      pending_.push_back(Pending{id, now_ + delay, delay, signal});
      requested_.push_back(delay);
    }
    changed_.notify_all();
    // Also when the wait is cancelled and the coroutine unwinds.
    struct Leave {
      ManualTaskClock& clock;
      std::uint64_t id;
      ~Leave() {
        {
          std::lock_guard lock(clock.mutex_);
          std::erase_if(clock.pending_, [this](const Pending& p) { return p.id == id; });
        }
        clock.changed_.notify_all();
      }
    } leave{*this, id};
    (void)co_await signal->wait();
  }

  Monotonic now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Moves the time on and ends every sleep that is due.
  void advance(std::chrono::nanoseconds by) {
    std::vector<std::shared_ptr<platform::AsyncSignal>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      for (const auto& p : pending_) {
        if (p.until <= now_) due.push_back(p.signal);
      }
    }
    for (const auto& s : due) s->fire();
  }
  // Waits (in real time, at most 10 s) until `count` sleeps were asked for and one of them is
  // still waiting: the task is idle at its next wait.
  bool wait_for_sleep(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      if (requested_.size() < count) return false;
      for (const auto& p : pending_) {
        if (!p.signal->fired()) return true;
      }
      return false;
    });
  }
  // Waits (at most 10 s) for a sleep that still waits and gives the delay it asked for (zero when
  // none came).
  std::chrono::nanoseconds next_sleep() {
    std::unique_lock lock(mutex_);
    std::chrono::nanoseconds found{0};
    changed_.wait_for(lock, 10s, [&] {
      for (const auto& p : pending_) {
        if (!p.signal->fired()) {
          found = p.delay;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits (at most 10 s) until a sleep of exactly `delay` waits.
  bool wait_for_pending(std::chrono::nanoseconds delay) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      for (const auto& p : pending_) {
        if (!p.signal->fired() && p.delay == delay) return true;
      }
      return false;
    });
  }
  std::vector<std::chrono::nanoseconds> requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  void set_day(std::string day) {
    std::lock_guard lock(mutex_);
    day_ = std::move(day);
  }
  TaskClock clock() {
    TaskClock c;
    c.sleeper = shared_from_this();
    c.monotonic = [self = shared_from_this()] { return self->now(); };
    c.utc_day = [self = shared_from_this()] {
      std::lock_guard lock(self->mutex_);
      return self->day_;
    };
    return c;
  }

 private:
  struct Pending {
    std::uint64_t id;
    Monotonic until;
    std::chrono::nanoseconds delay;
    std::shared_ptr<platform::AsyncSignal> signal;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Monotonic now_{std::chrono::hours(1000)};
  std::uint64_t next_id_ = 0;
  std::vector<Pending> pending_;
  std::vector<std::chrono::nanoseconds> requested_;
  std::string day_ = "2026-12-18";
};

// The page's events as the backend sends them.
class RecordingUiSink final : public UiEventSink {
 public:
  void emit_library_changed(std::string_view, std::vector<std::string>) override {}
  void emit_game_state(const GameState&) override {}
  void emit_auth_state(const AuthState& state) override {
    std::lock_guard lock(mutex);
    auth_states.push_back(state);
  }
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>&) override {}
  void emit_job_finished(const JobFinished& finished) override {
    std::lock_guard lock(mutex);
    finished_jobs.push_back(finished.job_id);
  }
  std::size_t auth_count() {
    std::lock_guard lock(mutex);
    return auth_states.size();
  }
  std::size_t finished_count() {
    std::lock_guard lock(mutex);
    return finished_jobs.size();
  }
  std::mutex mutex;
  std::vector<AuthState> auth_states;
  std::vector<std::string> finished_jobs;  // ids of the jobs that ended, in their order
};

// One request the fake web API received.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string authorization;
};

// A task running detached on the runtime until the test stops it.
class RunningTask {
 public:
  // On a strand, so that the cancellation is never emitted while the task runs.
  RunningTask(platform::Runtime& runtime, asio::awaitable<void> task)
      : executor_(asio::make_strand(runtime.executor())) {
    auto done = std::make_shared<std::promise<void>>();
    finished_ = done->get_future();
    asio::co_spawn(executor_, std::move(task),
                   asio::bind_cancellation_slot(cancel_.slot(), [done](std::exception_ptr) { done->set_value(); }));
  }
  RunningTask(const RunningTask&) = delete;
  RunningTask& operator=(const RunningTask&) = delete;
  ~RunningTask() { stop(); }
  // Whether it ended on its own within `wait`.
  bool ended(std::chrono::milliseconds wait = 10s) {
    return finished_.wait_for(wait) == std::future_status::ready;
  }
  // Cancels its current wait and waits until it has ended.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    if (ended(0ms)) return;
    std::promise<void> emitted;
    asio::post(executor_, [this, &emitted] {
      cancel_.emit(asio::cancellation_type::terminal);
      emitted.set_value();
    });
    emitted.get_future().wait();
    EXPECT_TRUE(ended()) << "the task did not end after its cancellation";
  }

 private:
  asio::any_io_executor executor_;
  asio::cancellation_signal cancel_;
  std::future<void> finished_;
  bool stopped_ = false;
};

class SessionTaskFixture : public ::testing::Test {
 protected:
  void TearDown() override { server.stop(); }

  shell_core::StartupConfig config() {
    shell_core::StartupConfig c;
    c.data_dir = dir.path() / "data";
    c.logs_dir = dir.path() / "logs";
    c.api_base_url = "http://127.0.0.1:" + std::to_string(server.port());
    c.app_version = "1.4.0";
    return c;
  }
  // Starts the server with the handlers set so far, then wires the backend over it. The sign-in
  // changes of this backend start no tasks unless `with_tasks` (the program's own registration).
  void start(bool with_tasks = false) {
    server.start();
    WiringOptions options;
    options.secrets = secret_store ? secret_store : secrets;
    // The identity provider is the same loopback server: nothing leaves the machine.
    ServiceOverrides overrides;
    overrides.identity_api_base = server.base_url();
    overrides.identity_client_id = "client_test";
    if (with_tasks) {
      backend = start_real_backend(sink, config(), overrides, runtime, options);
      ASSERT_FALSE(backend->in_recovery_mode());
      return;
    }
    auto wired = wire_real_backend(sink, config(), overrides, runtime, options);
    ASSERT_TRUE(wired) << wired.error().cause();
    backend = std::make_shared<RealBackend>(config(), std::nullopt, std::move(*wired), sink);
    backend->attach_runtime(runtime);
  }
  RealBackendHandle recovery_backend() {
    auto failed = std::make_shared<RealBackend>(config(), std::nullopt,
                                                LibraryFailure{"library.db: file is not a database", true}, sink);
    failed->attach_runtime(runtime);
    return failed;
  }
  const WiredServices& services() { return backend->services()->get(); }

  // Signs the user in with a fresh access token ("access-<id>").
  void sign_in(const std::string& id) {
    core::AuthUser user;
    user.id = id;
    user.email = id + "@example.com";
    user.handle = id;
    const auto now = platform::now();
    ASSERT_TRUE(services().auth->complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText("access-" + id), core_types::SecretText("refresh-" + id), now, now + 1h}}));
  }

  // Records every request of `method` `path` and answers with what `answer` gives.
  void on(const std::string& method, const std::string& path,
          std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    auto handler = [this, method, answer](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(seen_mutex);
        seen.push_back(SeenRequest{method, req.path, req.body, req.get_header_value("Authorization")});
      }
      seen_changed.notify_all();
      answer(req, res);
    };
    if (method == "GET") server.server.Get(path, handler);
    if (method == "POST") server.server.Post(path, handler);
    if (method == "PATCH") server.server.Patch(path, handler);
  }
  std::vector<SeenRequest> requests(const std::string& path) {
    std::lock_guard lock(seen_mutex);
    std::vector<SeenRequest> out;
    for (const auto& r : seen) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  // Waits (at most 10 s) until `count` requests of `path` arrived.
  bool wait_for_requests(const std::string& path, std::size_t count) {
    std::unique_lock lock(seen_mutex);
    return seen_changed.wait_for(lock, 10s, [&] {
      std::size_t n = 0;
      for (const auto& r : seen) n += r.path == path ? 1 : 0;
      return n >= count;
    });
  }

  store::test::TempDir dir;
  qv::testing::LoopbackServer server;
  platform::Runtime runtime{2, 2};
  std::shared_ptr<RecordingUiSink> sink = std::make_shared<RecordingUiSink>();
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  // Another credential store in place of `secrets` (the desktop's keyring), set before start().
  std::shared_ptr<core_types::SecretStore> secret_store;
  RealBackendHandle backend;
  std::shared_ptr<ManualTaskClock> manual = std::make_shared<ManualTaskClock>();
  std::mutex seen_mutex;
  std::condition_variable seen_changed;
  std::vector<SeenRequest> seen;
};

}  // namespace qv::backend::session_test
