#pragma once
// Running one coroutine to its end from a test: it runs on an io_context of its own, and the work
// it hands off (an HTTP client's transfers) goes to a small pool shared by the test program.
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace qv::testing {

inline asio::any_io_executor blocking_pool() {
  static asio::thread_pool pool(2);
  return pool.get_executor();
}

// The coroutine's result; an exception it throws comes out here.
template <typename T>
T run_awaitable(asio::awaitable<T> work) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(work), asio::use_future);
  io.run();
  return done.get();
}

}  // namespace qv::testing
