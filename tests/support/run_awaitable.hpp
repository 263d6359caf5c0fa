#pragma once
// Running one coroutine to its end from a test: it runs on an io_context of its own, and so does
// its completion. (asio::use_future would hand the completion of a coroutine that ends without
// waiting to asio's system executor, whose threads start then and live until the test program
// exits; a later test that forks, the crash hook's, would fork beside them.)
#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace qv::testing {

// The coroutine's result; an exception it throws comes out here.
template <typename T>
T run_awaitable(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr thrown, T value) {
    failure = thrown;
    if (!thrown) result.emplace(std::move(value));
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace qv::testing
