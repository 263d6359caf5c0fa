#pragma once
// The runtime's texts for a blocking task that ended without an answer: "task {} was cancelled"
// (the pool dropped it unrun, or the wait for it ended without its answer), "task {} panicked
// with message {}" (it threw an exception; its text quoted, quoted_text.hpp) and "task {}
// panicked" (it threw anything else, which carries no text).
//
// Each blocking task gets its number when it is handed to the pool: one counter for the whole
// process, not one a pool or a runtime, starting at 1 and rising by one a task, so that a number in
// a message or a log line names one task of the run. A task started on its own whose end reaches a
// message the same way (the token refresh task, an upload's part tasks) takes its number from this
// counter too when it is started, so that no two tasks of the run share a number.
#include <cstdint>
#include <exception>
#include <string>

namespace qv::platform {

std::uint64_t next_blocking_task_number();

std::string task_cancelled_text(std::uint64_t task);

// `failure` is what the task threw.
std::string task_panicked_text(std::uint64_t task, const std::exception_ptr& failure);

}  // namespace qv::platform
