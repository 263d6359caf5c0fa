#pragma once
// Runs the build of the program's context on a thread of its own with an 8 MiB stack while the
// calling thread waits.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace qv::shell_core {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextThreadError {
  bool thread_not_created = false;  // else: the build failed or threw
  std::string message;
};

// The message of a thread that cannot be created starts with "unable to create thread with 8MiB
// stack"; a build that throws or fails gives "the generated context failed during its creation: ".
// Memory running out during the build ends the process at once (abort) with a line saying so,
// "memory allocation of {} bytes failed" when the failed request's size is known.
std::expected<void, ContextThreadError> run_on_context_thread(const std::function<std::expected<void, std::string>()>& build);

// Called by the program's allocation function when a heap request fails, just before it throws:
// keeps the size for this thread's report of memory running out.
void note_failed_allocation(std::size_t bytes) noexcept;

}  // namespace qv::shell_core
