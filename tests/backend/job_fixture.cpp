// The job tests' sink, virtual clock and runtime hook-up, compiled once for each test program
// instead of in every test file that includes them.
#include "job_fixture.hpp"

#include <utility>

namespace qv::backend::jobtest {

void RecordingJobSink::emit_library_changed(std::string_view install_id, std::vector<std::string> refs) {
  std::lock_guard lock(mutex_);
  library_changes.emplace_back(std::string(install_id), std::move(refs));
}

void RecordingJobSink::emit_job_progress(const JobProgress& progress) {
  if (on_progress) on_progress(progress);
  std::lock_guard lock(mutex_);
  progress_.push_back(progress);
}

void RecordingJobSink::emit_job_finished(const JobFinished& finished) {
  {
    std::lock_guard lock(mutex_);
    finished_.push_back(finished);
  }
  changed_.notify_all();
}

JobFinished RecordingJobSink::wait_finished(const std::string& job_id) {
  std::unique_lock lock(mutex_);
  const JobFinished* found = nullptr;
  // Only a bound on a hang: some jobs wait seconds by design (a silent service's five), and a
  // loaded machine running the sanitizer builds side by side slows them further.
  changed_.wait_for(lock, std::chrono::seconds(60), [&] {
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

std::vector<JobProgress> RecordingJobSink::progress_of(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  std::vector<JobProgress> out;
  for (const auto& p : progress_) {
    if (p.job_id == job_id) out.push_back(p);
  }
  return out;
}

std::vector<std::string> RecordingJobSink::messages_of(const std::string& job_id) const {
  std::vector<std::string> out;
  for (const auto& p : progress_of(job_id)) out.push_back(p.message);
  return out;
}

std::vector<JobFinished> RecordingJobSink::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

asio::awaitable<void> ManualSleeper::sleep(std::chrono::nanoseconds delay) {
  auto signal = platform::AsyncSignal::create();
  {
    std::lock_guard lock(mutex_);
    waiters_.push_back({now_ + delay, signal});
  }
  auto woken = signal->wait();
  co_await std::move(woken);
}

void ManualSleeper::advance(std::chrono::nanoseconds step) {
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

std::size_t ManualSleeper::sleeping() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::chrono::nanoseconds ManualSleeper::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualSleeper::drop_all() {
  std::vector<Waiter> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(waiters_);
  }
  for (auto& w : dropped) w.signal->fire();
}

void run_jobs_on(const std::shared_ptr<RealBackend>& backend, platform::Runtime& runtime,
                 const std::shared_ptr<ManualSleeper>& sleeper) {
  backend->attach_runtime(runtime);
  backend->set_auto_deploy_sleeper(sleeper);
  backend->set_auto_deploy_check([](const std::shared_ptr<RealBackend>&, std::uint64_t) {});
}

}  // namespace qv::backend::jobtest
