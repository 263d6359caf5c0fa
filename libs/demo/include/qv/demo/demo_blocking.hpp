#pragma once
// The demo's file work off the runtime's task threads: a blocking function runs on the blocking
// pool while the awaiting operation holds no lock (right here when the demo was built without a
// pool: no thread of its own outlives the runtime it reports to). A function that throws answers
// INTERNAL with the exception's text, and is reported as a panic (caught_failure.hpp).
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/post_job.hpp"
#include "qv/platform/caught_failure.hpp"

namespace qv::demo {

template <class T, class F>
asio::awaitable<std::expected<T, AppError>> run_demo_file_work(const DemoBackend& backend, F work,
                                                                std::source_location where = std::source_location::current()) {
  using R = std::expected<T, AppError>;
  struct Slot {
    std::mutex mutex;
    std::optional<R> value;
    std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
  };
  auto slot = std::make_shared<Slot>();
  auto job = [slot, where, work = std::move(work)]() mutable {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      platform::report_caught_failure("the demo's file work", std::current_exception(), where);
      result.emplace(std::unexpected(demo_error(backend::ErrorCode::Internal, e.what())));
    } catch (...) {
      platform::report_caught_failure("the demo's file work", std::current_exception(), where);
      result.emplace(std::unexpected(demo_error(backend::ErrorCode::Internal, "The background file work failed.")));
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(result);
    }
    slot->done->fire();
  };
  if (const auto& pool = backend.shared()->blocking_executor) {
    platform::post_job(pool, std::move(job));
  } else {
    job();
  }
  auto wait = slot->done->wait();
  (void)co_await std::move(wait);
  std::lock_guard lock(slot->mutex);
  if (!slot->value) co_return R(std::unexpected(demo_error(backend::ErrorCode::Internal, "The background file work was cancelled.")));
  R out = std::move(*slot->value);
  co_return out;
}

}  // namespace qv::demo
