// What the job tests share: a sink that records the job events, a virtual clock for the waits of
// the automatic deploy, and waiting for a job's end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend::jobtest {

// Records "job://progress", "job://finished", "library://changed" and the revoked versions in the
// game told to the player, from any thread.
class RecordingJobSink final : public UiEventSink {
 public:
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override {
    std::lock_guard lock(mutex_);
    library_changes.emplace_back(std::string(install_id), std::move(refs));
  }
  void emit_game_state(const GameState&) override {}
  void emit_auth_state(const AuthState&) override {}
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>&) override {}
  void emit_job_progress(const JobProgress& progress) override {
    if (on_progress) on_progress(progress);
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
  }
  void emit_job_finished(const JobFinished& finished) override {
    {
      std::lock_guard lock(mutex_);
      finished_.push_back(finished);
    }
    changed_.notify_all();
  }

  // The end of the job, waited for (a failed test after 10 s rather than a hang).
  JobFinished wait_finished(const std::string& job_id) {
    std::unique_lock lock(mutex_);
    const JobFinished* found = nullptr;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& f : finished_) {
        if (f.job_id == job_id) found = &f;
      }
      return found != nullptr;
    });
    if (found == nullptr) {
      ADD_FAILURE() << "job " << job_id << " did not finish";
      return JobFinished{job_id, false, std::nullopt};
    }
    return *found;
  }
  std::vector<JobProgress> progress_of(const std::string& job_id) const {
    std::lock_guard lock(mutex_);
    std::vector<JobProgress> out;
    for (const auto& p : progress_) {
      if (p.job_id == job_id) out.push_back(p);
    }
    return out;
  }
  std::vector<std::string> messages_of(const std::string& job_id) const {
    std::vector<std::string> out;
    for (const auto& p : progress_of(job_id)) out.push_back(p.message);
    return out;
  }
  std::vector<JobFinished> finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  void tell_revoked_in_game(const RevokedInGame& found) override {
    std::lock_guard lock(mutex_);
    revoked_in_game_.push_back(found);
  }
  std::vector<RevokedInGame> revoked_in_game() const {
    std::lock_guard lock(mutex_);
    return revoked_in_game_;
  }

  std::function<void(const JobProgress&)> on_progress;  // called on the reporting thread
  std::vector<std::pair<std::string, std::vector<std::string>>> library_changes;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JobProgress> progress_;
  std::vector<JobFinished> finished_;
  std::vector<RevokedInGame> revoked_in_game_;
};

// Virtual time: a sleep ends when the test has advanced the clock past its deadline.
class ManualSleeper final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    auto signal = platform::AsyncSignal::create();
    {
      std::lock_guard lock(mutex_);
      waiters_.push_back({now_ + delay, signal});
    }
    auto woken = signal->wait();
    co_await std::move(woken);
  }
  // Moves the clock on by `step` and wakes every sleep whose deadline has come.
  void advance(std::chrono::nanoseconds step) {
    std::vector<std::shared_ptr<platform::AsyncSignal>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += step;
      std::erase_if(waiters_, [&](const Waiter& w) {
        if (w.deadline > now_) return false;
        due.push_back(w.signal);
        return true;
      });
    }
    for (auto& s : due) s->fire();
  }
  std::size_t sleeping() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }
  std::chrono::nanoseconds now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Lets go of every waiting sleep without waking it (after the runtime stopped).
  // At the end of a test, after the runtime stopped: every sleep still waiting is woken, so its
  // wake-up lands in the stopped runtime's queue and goes with it. A sleep merely forgotten would
  // keep its coroutine, and whatever that holds (the backend), alive for good.
  void drop_all() {
    std::vector<Waiter> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(waiters_);
    }
    for (auto& w : dropped) w.signal->fire();
  }

 private:
  struct Waiter {
    std::chrono::nanoseconds deadline;
    std::shared_ptr<platform::AsyncSignal> signal;
  };
  mutable std::mutex mutex_;
  std::chrono::nanoseconds now_{0};
  std::vector<Waiter> waiters_;
};

// Jobs of `backend` run on `runtime`; its automatic deploys wait on `sleeper` and check nothing.
inline void run_jobs_on(const std::shared_ptr<RealBackend>& backend, platform::Runtime& runtime,
                        const std::shared_ptr<ManualSleeper>& sleeper) {
  backend->attach_runtime(runtime);
  backend->set_auto_deploy_sleeper(sleeper);
  backend->set_auto_deploy_check([](const std::shared_ptr<RealBackend>&, std::uint64_t) {});
}

// Polls `done` until it holds (a failed test after 10 s rather than a hang).
template <typename Predicate>
bool eventually(Predicate done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qv::backend::jobtest
