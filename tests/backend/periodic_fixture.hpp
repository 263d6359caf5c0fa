// A real backend over a real library with the core's fakes, a signed-in session, a UI sink that
// records, and one fake clock whose sleeper moves time on instead of waiting.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "core_ports_fixture.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend::test {

using namespace std::chrono_literals;

// Monotonic time that only the sleeper and the test move. The first `rounds` sleeps return at once
// (time moved by their length); the next one reports that the task reached it and never returns.
class FakeTaskClock final : public platform::Sleeper {
 public:
  explicit FakeTaskClock(std::size_t rounds = 0) : rounds_(rounds) {}
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    bool park = false;
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay));
      if (delays_.size() > rounds_) {
        park = true;
      } else {
        now_ += delay;
      }
    }
    if (park) {
      if (!parked_.exchange(true)) reached_.set_value();
      co_await platform::TimerSleeper::forever();
    }
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::chrono::seconds now_seconds() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::seconds>(now_);
  }
  std::vector<std::chrono::seconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  // Waits (at most 10 s) until the task parked in its last sleep.
  bool wait_parked() { return reached_future_.wait_for(10s) == std::future_status::ready; }

  // The clock of the tasks: this sleeper, this monotonic time and a fixed UTC day.
  TaskClock task_clock(std::shared_ptr<FakeTaskClock> self, std::string day = "2026-12-18") {
    TaskClock c;
    c.sleeper = self;
    c.monotonic = [self] {
      std::lock_guard lock(self->mutex_);
      return TaskClock::Monotonic{} + std::chrono::duration_cast<TaskClock::Monotonic::duration>(self->now_);
    };
    c.utc_day = [self, day] {
      std::lock_guard lock(self->mutex_);
      return self->day.empty() ? day : self->day;
    };
    return c;
  }
  void set_day(std::string value) {
    std::lock_guard lock(mutex_);
    day = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::size_t rounds_;
  std::chrono::nanoseconds now_{0};
  std::vector<std::chrono::seconds> delays_;
  std::string day;
  std::atomic<bool> parked_{false};
  std::promise<void> reached_;
  std::shared_future<void> reached_future_ = reached_.get_future().share();
};

class RecordingUiSink final : public UiEventSink {
 public:
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override {
    std::lock_guard lock(mutex);
    library_changes.emplace_back(std::string(install_id), std::move(refs));
  }
  void emit_game_state(const GameState&) override {}
  void emit_auth_state(const AuthState&) override {}
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>&) override {}
  void emit_job_progress(const JobProgress& progress) override {
    std::lock_guard lock(mutex);
    progress_events.push_back(progress);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::string>>> library_changes;
  std::vector<JobProgress> progress_events;
};

inline core::AuthUser test_user(std::vector<core::UserRole> roles = {}) {
  core::AuthUser u;
  u.id = "user_1";
  u.email = "ada@example.com";
  u.handle = "ada";
  u.roles = std::move(roles);
  return u;
}

// Messages of the records of one target.
inline std::vector<std::string> messages_of(const platform::LogCapture& log, std::string_view target) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.target == target) out.push_back(r.message);
  }
  return out;
}

class PeriodicTaskTest : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    auto p = ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    auth = std::make_shared<core::AuthService>(p);
    auth->set_state(core::session_state::SignedIn{test_user()});
    wired.install_id = "install-1";
    wired.ports = p;
    wired.auth = auth;
  }
  // The backend over `wired` as the test left it, on the test's runtime.
  std::shared_ptr<RealBackend> make_backend() {
    auto made = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, wired, sink);
    made->attach_runtime(runtime);
    return made;
  }
  static std::shared_ptr<RealBackend> recovery_backend(platform::Runtime& on) {
    auto made = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"x", true}, nullptr);
    made->attach_runtime(on);
    return made;
  }
  template <typename T>
  T run(asio::awaitable<T> task) {
    return platform::run_sync(runtime, std::move(task));
  }
  // Starts a never-ending task on the runtime.
  void spawn(asio::awaitable<void> task) { platform::spawn(runtime.executor(), std::move(task), asio::detached); }

  platform::Runtime runtime{2, 4};
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<RecordingUiSink> sink = std::make_shared<RecordingUiSink>();
  WiredServices wired;
};

}  // namespace qv::backend::test
