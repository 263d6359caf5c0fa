#pragma once
// Library and file work of a real operation on the runtime's blocking pool: the work gets the
// services wired over the open library (checked again on the pool: in recovery mode the answer is
// the library's INTERNAL error) and the caller resumes with its answer.
#include <expected>
#include <memory>
#include <source_location>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

// `work(const WiredServices&)` returns std::expected<T, AppError>. Without a runtime (tests of the
// guards) the answer is INTERNAL "The app's task runtime is not running.".
template <class T, class Work>
asio::awaitable<std::expected<T, AppError>> run_library_work(std::shared_ptr<RealBackend> backend, Work work,
                                                             std::source_location where = std::source_location::current()) {
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) {
    co_return std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt});
  }
  auto waited = run_blocking(*runtime, [backend = std::move(backend), work = std::move(work)]() mutable
                                          -> std::expected<T, AppError> {
    auto wired = backend->services();
    if (!wired) return std::unexpected(std::move(wired.error()));
    return work(wired->get());
  }, {}, where);
  auto result = co_await std::move(waited);
  co_return result;
}

}  // namespace qv::backend
