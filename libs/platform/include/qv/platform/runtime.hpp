#pragma once
// The program's one async runtime: a pool of task workers (one per processor by default) that
// runs coroutines and I/O completions, and a separate pool for blocking work (file copies,
// archive extraction, database calls) so that blocking never starves the task workers.
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace qv::platform {

class Runtime {
 public:
  // `workers` task threads and `blocking` threads for blocking work; zero picks the defaults
  // (one task thread per processor; twice as many blocking threads, at least four).
  explicit Runtime(unsigned workers = 0, unsigned blocking = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops and joins both pools.
  ~Runtime();

  asio::any_io_executor executor();
  asio::any_io_executor blocking_executor();
  unsigned worker_count() const { return workers_; }
  unsigned blocking_count() const { return blocking_; }

  // Stops both pools: work not yet started is dropped, running handlers finish, then every
  // thread is joined. Idempotent. Must not be called from one of the runtime's own threads.
  void stop();

 private:
  unsigned workers_;
  unsigned blocking_;
  asio::thread_pool tasks_;
  asio::thread_pool blocking_pool_;
  std::atomic<bool> stopped_{false};
};

// The number of processors this program may use (at least one).
unsigned processor_count();

// Runs `task` on the runtime and waits for it from the calling plain thread; an exception the
// coroutine throws is rethrown here. Never call it from one of the runtime's own threads.
template <typename T>
T run_sync(Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

}  // namespace qv::platform
