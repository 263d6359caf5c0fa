// The resident memory of the benchmark process, for the peak figures the benchmarks report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/post.hpp>

#include "qv/platform/async/runtime.hpp"
#include "qv/platform/freed_memory.hpp"

namespace qv::bench {

// A memory figure of this process in KiB from /proc/self/status: "VmHWM:" the peak resident
// memory, "VmRSS:" the current one.
inline long status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return 0;
}

// Resets the peak to the current figure.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `f` and gives the growth of the peak resident memory in MiB.
inline double peak_growth_mib(const std::function<void()>& f) {
  platform::give_back_freed_memory();  // what earlier runs freed is not counted as this run's
  reset_peak();
  long base = status_kib("VmRSS:");
  f();
  return static_cast<double>(status_kib("VmHWM:") - base) / 1024.0;
}

// Gives back what each of the `threads` threads behind `executor` keeps of the memory freed so
// far. The allocator keeps freed pages per thread and gives them back only on the thread that
// holds them: each thread gets one task, which waits for the others (so that no thread takes two),
// for at most `limit`; a thread that is busy longer is left as it is.
inline void give_back_on_threads_of(const asio::any_io_executor& executor, unsigned threads,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable all_in;
    unsigned arrived = 0;
    bool over = false;
  };
  auto meeting = std::make_shared<Meeting>();
  for (unsigned i = 0; i < threads; ++i) {
    asio::post(executor, [meeting, threads, limit] {
      std::unique_lock lock(meeting->mutex);
      if (meeting->over) return;  // late: the figures are being taken
      lock.unlock();
      platform::give_back_freed_memory();
      lock.lock();
      if (++meeting->arrived == threads) meeting->all_in.notify_all();
      meeting->all_in.wait_for(lock, limit, [&] { return meeting->arrived == threads || meeting->over; });
    });
  }
  std::unique_lock lock(meeting->mutex);
  meeting->all_in.wait_for(lock, limit, [&] { return meeting->arrived == threads; });
  meeting->over = true;
  meeting->all_in.notify_all();
}

// The same for a job that runs on the program's runtime: before the baseline is read, every
// thread of its pools gives back the memory it freed, as this thread does. Otherwise the baseline
// counts pages the earlier work freed on those threads and they still hold, which the job then
// takes again without growing the resident memory: the figure then says less than the job itself
// grows, by as much as those threads happen to hold. The deploy job of 100,000 files on tmpfs read
// 65.6 MiB so while its resident memory grew by 93.3 from the job's own start; read so, 94.9 and
// 94.9, run after run.
inline double peak_growth_mib(platform::Runtime& runtime, const std::function<void()>& f) {
  // This thread first: the C library sets up the heap state malloc_trim looks at on its first
  // call, which threads making that first call at once would set up side by side (a crash).
  platform::give_back_freed_memory();
  give_back_on_threads_of(runtime.executor(), runtime.worker_count());
  give_back_on_threads_of(runtime.blocking_executor(), runtime.blocking_count());
  give_back_on_threads_of(runtime.transfer_executor(), runtime.transfer_count());
  return peak_growth_mib(f);
}

}  // namespace qv::bench
