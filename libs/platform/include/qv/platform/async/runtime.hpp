#pragma once
// The program's one async runtime: a pool of task workers (one per processor by default) that
// runs coroutines and I/O completions, a separate pool for blocking work (file copies, archive
// extraction, database calls) so that blocking never starves the task workers, and a pool for
// HTTP transfers, which spend their time waiting on the network: a download or an upload part
// that takes minutes never holds up the library's work, however few processors there are.
//
// Every coroutine of the program starts through `spawn`, on a strand of its own: see there; one
// that nobody awaits through `spawn_detached`.
#include <atomic>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace qv::platform {

class Runtime {
 public:
  // `workers` task threads, `blocking` threads for blocking work and `transfers` threads for HTTP
  // transfers; zero picks the defaults (one task thread per processor; twice as many blocking
  // threads, at least four; 32 transfer threads, more than the downloads, upload parts and web
  // calls the program keeps in flight at once).
  explicit Runtime(unsigned workers = 0, unsigned blocking = 0, unsigned transfers = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops and joins the pools.
  ~Runtime();

  asio::any_io_executor executor();
  asio::any_io_executor blocking_executor();
  asio::any_io_executor transfer_executor();
  unsigned worker_count() const { return workers_; }
  unsigned blocking_count() const { return blocking_; }
  unsigned transfer_count() const { return transfers_; }

  // Stops the pools: work not yet started is dropped, running handlers finish, then every
  // thread is joined. The transfer pool stops last, once the blocking threads are joined: a
  // blocking thread that waits for a web call gets its answer (or the call's time limit) and
  // is never left waiting for a transfer that no thread will run. Idempotent. Must not be
  // called from one of the runtime's own threads.
  void stop();

 private:
  unsigned workers_;
  unsigned blocking_;
  unsigned transfers_;
  asio::thread_pool tasks_;
  asio::thread_pool blocking_pool_;
  asio::thread_pool transfer_pool_;
  std::atomic<bool> stopped_{false};
};

// The number of processors this program may use (at least one).
unsigned processor_count();

namespace spawn_detail {
// The pool behind a strand, so that a task started from inside another one runs beside it.
asio::any_io_executor pool_of(const asio::any_io_executor& executor);

// The one body of `spawn_detached` and `run_sync`, built once for tasks without a result: the
// templates below hand them a task of any result wrapped in a coroutine that keeps (or drops)
// it, so the starting and waiting machinery is not built again for every result type.
void spawn_detached(const asio::any_io_executor& executor, std::string name, asio::awaitable<void> task,
                    std::source_location where);
void run_sync(Runtime& runtime, asio::awaitable<void> task);

template <typename T>
asio::awaitable<void> dropping_result(asio::awaitable<T> task) {
  (void)co_await std::move(task);
}

template <typename T>
asio::awaitable<void> keeping_result(asio::awaitable<T> task, std::optional<T>& result) {
  result.emplace(co_await std::move(task));
}
}  // namespace spawn_detail

// Starts `task` as a task of its own, as asio::co_spawn does, on a new strand of the pool behind
// `executor`, and completes `token` with its outcome. The pool runs many threads at once, and a
// coroutine that combines waits (`a || b`, `a && b`, a parallel group) starts each half as a task
// on its own executor; the winner's completion then cancels the loser's timer or wait. On a
// strand the halves, their completions and that cancellation take turns; on the bare pool they
// meet on two threads, and a timer is cancelled while it completes or after it is gone. Whatever
// the task awaits elsewhere (the blocking pool, a transfer's thread) comes back to the strand.
//
// A task started from another task's coroutine gets a strand of its own too, not one nested in
// the starter's. A coroutine's child that it awaits (asio::co_spawn with its own executor)
// shares its strand; a child on the blocking pool must await nothing cancellable, since a
// cancellation reaches it from the parent's strand.
template <typename T, typename Token>
auto spawn(const asio::any_io_executor& executor, asio::awaitable<T> task, Token&& token) {
  return asio::co_spawn(asio::make_strand(spawn_detail::pool_of(executor)), std::move(task),
                        std::forward<Token>(token));
}

// Starts `task` (see `spawn`) to run on its own: nothing waits for it, and a failure that ends it
// is reported (caught_failure.hpp) as the failure of "the task {name}", located where it was
// started. Every task that nobody awaits starts here.
template <typename T>
void spawn_detached(const asio::any_io_executor& executor, std::string name, asio::awaitable<T> task,
                    std::source_location where = std::source_location::current()) {
  if constexpr (std::is_void_v<T>) {
    spawn_detail::spawn_detached(executor, std::move(name), std::move(task), where);
  } else {
    spawn_detail::spawn_detached(executor, std::move(name), spawn_detail::dropping_result(std::move(task)), where);
  }
}

// Runs `task` as a task of the runtime (see `spawn`) and waits for it from the calling plain
// thread; an exception the coroutine throws is rethrown here. Never call it from one of the
// runtime's own threads.
template <typename T>
T run_sync(Runtime& runtime, asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    spawn_detail::run_sync(runtime, std::move(task));
  } else {
    // Set on the task's strand before the wait below ends, which orders the write before the read.
    std::optional<T> result;
    spawn_detail::run_sync(runtime, spawn_detail::keeping_result(std::move(task), result));
    return std::move(*result);
  }
}

}  // namespace qv::platform
