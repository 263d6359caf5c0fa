#pragma once
// A few worker threads for one call: unpacking and packing spread independent entries over them.
// They are threads of their own, not tasks of the program's runtime: the callers already run on
// its blocking pool, and waiting there for more work queued on the same pool could starve it.

#include <cstddef>
#include <functional>

namespace qv::archive::detail {

// Workers for `requested` (0: one per usable processor) and `jobs` independent pieces of work:
// never more than the jobs, at least 1.
unsigned worker_count(unsigned requested, std::size_t jobs);

// Runs `work(worker)` for worker = 0 .. count-1: worker 0 on the calling thread, the others on
// threads started for this call and joined before returning. When the system refuses a thread,
// the work runs on the workers that did start.
void run_workers(unsigned count, const std::function<void(unsigned worker)>& work);

}  // namespace qv::archive::detail
