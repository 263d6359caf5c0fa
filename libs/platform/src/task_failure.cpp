#include "qv/platform/async/task_failure.hpp"

#include <atomic>

#include <fmt/format.h>

#include "qv/platform/quoted_text.hpp"

namespace qv::platform {

namespace {

std::atomic<std::uint64_t> g_next_blocking_task{1};

}  // namespace

std::uint64_t next_blocking_task_number() { return g_next_blocking_task.fetch_add(1, std::memory_order_relaxed); }

std::string task_cancelled_text(std::uint64_t task) { return fmt::format("task {} was cancelled", task); }

std::string task_panicked_text(std::uint64_t task, const std::exception_ptr& failure) {
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return fmt::format("task {} panicked with message {}", task, quoted_text(e.what()));
    } catch (...) {
    }
  }
  return fmt::format("task {} panicked", task);
}

}  // namespace qv::platform
