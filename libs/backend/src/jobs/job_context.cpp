#include "qv/backend/jobs/job_context.hpp"

namespace qv::backend {

void emit_job_progress(JobCtx& ctx, std::uint64_t done, std::uint64_t total, std::string message) {
  const MonotonicTime now = ctx.clock_();
  if (!ctx.throttle_.admit(now, done, total, message)) return;
  if (ctx.events_) ctx.events_->emit_job_progress(JobProgress{ctx.job_id_, ctx.kind_, done, total, std::move(message)});
}

void emit_job_progress_text(JobCtx& ctx, std::uint64_t done, std::uint64_t total, std::string_view message) {
  emit_job_progress(ctx, done, total, std::string(message));
}

}  // namespace qv::backend
