#pragma once
// Runs one step of a real operation on the runtime's blocking pool with the backend held for the
// step's whole run, and resumes the operation with the step's answer. Without a runtime the answer
// is INTERNAL "The app's task runtime is not running.".
#include <expected>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {

// `step(const RealBackend&)` returns std::expected<T, AppError>.
template <class Step>
auto run_backend_step(std::shared_ptr<RealBackend> self, Step step, std::source_location where = std::source_location::current())
    -> asio::awaitable<std::invoke_result_t<Step&, const RealBackend&>> {
  using Result = std::invoke_result_t<Step&, const RealBackend&>;
  platform::Runtime* runtime = self->runtime();
  if (runtime == nullptr) {
    co_return Result(std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt}));
  }
  auto pending = run_blocking(*runtime, [self, step = std::move(step)]() mutable { return step(*self); }, "the library task", where);
  auto result = co_await std::move(pending);
  co_return result;
}

}  // namespace qv::backend
