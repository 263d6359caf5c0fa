#pragma once
// Running one coroutine to its end from a test: it runs on an io_context of its own.
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace qv::testing {

// The coroutine's result; an exception it throws comes out here.
template <typename T>
T run_awaitable(asio::awaitable<T> work) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(work), asio::use_future);
  io.run();
  return done.get();
}

}  // namespace qv::testing
