#pragma once
// One running job's context: its id, kind, where its events go and the progress throttle. Shared
// by the job runner, the body and any progress callbacks it hands on. The job start makes it; the
// progress throttle knows the same record by its short name, `JobCtx`, and keeps its state here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/jobs/progress_throttle.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"

namespace qv::backend {

class JobContext {
 public:
  // Without a sink the job's events are dropped.
  JobContext(std::string job_id, std::shared_ptr<UiEventSink> events, JobKind kind,
         MonotonicClock clock = steady_monotonic_clock())
      : job_id_(std::move(job_id)), events_(std::move(events)), kind_(kind), clock_(std::move(clock)) {}

  const std::string& job_id() const { return job_id_; }
  JobKind kind() const { return kind_; }
  const std::shared_ptr<UiEventSink>& events() const { return events_; }

 private:
  friend void emit_job_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total, std::string message);
  std::string job_id_;
  std::shared_ptr<UiEventSink> events_;
  JobKind kind_;
  MonotonicClock clock_;
  ProgressThrottle throttle_;
};

// The progress throttle's name for the job's context.
using JobCtx = JobContext;

// A progress report through the job's throttle: sent as "job://progress" at once, or dropped for
// good when it repeats the last sent message within 100 ms and is not final (done >= total).
void emit_job_progress(JobCtx& ctx, std::uint64_t done, std::uint64_t total, std::string message);
// The same, for a message the caller only lends.
void emit_job_progress_text(JobCtx& ctx, std::uint64_t done, std::uint64_t total, std::string_view message);

}  // namespace qv::backend
