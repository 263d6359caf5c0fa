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

// Records "job://progress", "job://finished" and "library://changed" from any thread.
class RecordingJobSink final : public UiEventSink {
 public:
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override;
  void emit_game_state(const GameState&) override {}
  void emit_auth_state(const AuthState&) override {}
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>&) override {}
  void emit_job_progress(const JobProgress& progress) override;
  void emit_job_finished(const JobFinished& finished) override;

  // The end of the job, waited for (a failed test after 10 s rather than a hang).
  JobFinished wait_finished(const std::string& job_id);
  std::vector<JobProgress> progress_of(const std::string& job_id) const;
  std::vector<std::string> messages_of(const std::string& job_id) const;
  std::vector<JobFinished> finished() const;

  std::function<void(const JobProgress&)> on_progress;  // called on the reporting thread
  std::vector<std::pair<std::string, std::vector<std::string>>> library_changes;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JobProgress> progress_;
  std::vector<JobFinished> finished_;
};

// Virtual time: a sleep ends when the test has advanced the clock past its deadline.
class ManualSleeper final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override;
  // Moves the clock on by `step` and wakes every sleep whose deadline has come.
  void advance(std::chrono::nanoseconds step);
  std::size_t sleeping() const;
  std::chrono::nanoseconds now() const;
  // Lets go of every waiting sleep without waking it (after the runtime stopped).
  // At the end of a test, after the runtime stopped: every sleep still waiting is woken, so its
  // wake-up lands in the stopped runtime's queue and goes with it. A sleep merely forgotten would
  // keep its coroutine, and whatever that holds (the backend), alive for good.
  void drop_all();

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
void run_jobs_on(const std::shared_ptr<RealBackend>& backend, platform::Runtime& runtime,
                 const std::shared_ptr<ManualSleeper>& sleeper);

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
