#pragma once

// Awaiting two waits at once ("a || b", "a && b") starts each as a task of its own on the current
// executor and cancels the loser from the winner's thread. On the multi-threaded pool those two
// tasks may run on two threads at the same moment, and a cancellation signal is not safe to emit
// while its slot is being connected elsewhere. `on_own_strand` runs such a combined wait on a new
// strand of the current executor, so both halves and their cancellation take turns.

#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qv::platform {

namespace strand_await_detail {
// A spawned task's value must have a default state; an accepted socket, for one, has none.
template <class T>
asio::awaitable<std::optional<T>> held(asio::awaitable<T> work) {
  co_return co_await std::move(work);
}
}  // namespace strand_await_detail

template <class T>
  requires(!std::is_void_v<T>)
asio::awaitable<T> on_own_strand(asio::awaitable<T> work) {
  auto executor = co_await asio::this_coro::executor;
  auto wrapped = strand_await_detail::held(std::move(work));
  auto spawned = asio::co_spawn(asio::make_strand(executor), std::move(wrapped), asio::use_awaitable);
  std::optional<T> value = co_await std::move(spawned);
  co_return std::move(*value);
}

}  // namespace qv::platform
