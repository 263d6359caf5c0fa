#include "qv/platform/async/runtime.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include <sched.h>

#include "qv/platform/caught_failure.hpp"

namespace qv::platform {

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
unsigned default_workers(unsigned asked) { return asked != 0 ? asked : processor_count(); }
unsigned default_blocking(unsigned asked) {
  return asked != 0 ? asked : std::max(4u, 2 * processor_count());
}
unsigned default_transfers(unsigned asked) { return asked != 0 ? asked : 32u; }
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking, unsigned transfers)
    : workers_(default_workers(workers)),
      blocking_(default_blocking(blocking)),
      transfers_(default_transfers(transfers)),
      tasks_(workers_),
      blocking_pool_(blocking_),
      transfer_pool_(transfers_) {}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() { return tasks_.get_executor(); }
asio::any_io_executor Runtime::blocking_executor() { return blocking_pool_.get_executor(); }
asio::any_io_executor Runtime::transfer_executor() { return transfer_pool_.get_executor(); }

void Runtime::stop() {
  if (stopped_.exchange(true)) return;
  tasks_.stop();
  blocking_pool_.stop();
  tasks_.join();
  // A blocking thread may be driving a web call of its own (a refresh of the revocation list, a
  // token renewal): each of its requests is posted here and ends within its time limit. Were the
  // transfer pool stopped now, the next request it posts would sit in the queue and the thread
  // would wait for its answer for ever.
  blocking_pool_.join();
  transfer_pool_.stop();
  transfer_pool_.join();
}

namespace spawn_detail {

asio::any_io_executor pool_of(const asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) return strand->get_inner_executor();
  if (const auto* strand = executor.target<asio::strand<asio::thread_pool::executor_type>>()) {
    return strand->get_inner_executor();
  }
  return executor;
}

void spawn_detached(const asio::any_io_executor& executor, std::string name, asio::awaitable<void> task,
                    std::source_location where) {
  spawn(executor, std::move(task), [name = std::move(name), where](std::exception_ptr failure) {
    if (failure) report_caught_failure(fmt::format("the task {}", name), failure, where);
  });
}

// The outcome reaches the waiting thread through a promise of its own: asio's future token would
// hand it over through the process-wide system executor, whose threads then stay for the rest of
// the process (and a later fork starts from a process with many threads).
void run_sync(Runtime& runtime, asio::awaitable<void> task) {
  auto outcome = std::make_shared<std::promise<void>>();
  auto ended = outcome->get_future();
  spawn(runtime.executor(), std::move(task), [outcome](std::exception_ptr failure) {
    if (failure) {
      outcome->set_exception(failure);
    } else {
      outcome->set_value();
    }
  });
  ended.get();
}

}  // namespace spawn_detail

}  // namespace qv::platform
