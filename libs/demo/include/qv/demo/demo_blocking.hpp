#pragma once
// The demo's file work off the runtime's task threads: a blocking function runs on the blocking
// pool while the awaiting operation holds no lock, through the one blocking runner the real
// backend uses too (on the awaiting task's own executor when the demo was built without a pool:
// no thread of its own outlives the runtime it reports to). A function that throws, or that the
// pool drops without running it, answers INTERNAL with the runtime's text for its task
// (run_blocking.hpp); one that throws is reported as a panic of "the demo's file work" too.
#include <expected>
#include <source_location>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo {

template <class T, class F>
asio::awaitable<std::expected<T, AppError>> run_demo_file_work(const DemoBackend& backend, F work,
                                                                std::source_location where = std::source_location::current()) {
  static_assert(std::is_same_v<backend::BlockingAnswer<F>, std::expected<T, AppError>>,
                "the demo's file work answers std::expected<T, AppError>");
  asio::any_io_executor pool = backend.shared()->blocking_executor;
  if (!pool) pool = co_await asio::this_coro::executor;
  auto running = backend::run_blocking(std::move(pool), std::move(work), "the demo's file work", where);
  auto answer = co_await std::move(running);
  co_return answer;
}

}  // namespace qv::demo
