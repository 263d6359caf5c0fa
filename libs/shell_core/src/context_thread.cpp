#include "qv/shell_core/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace qv::shell_core {

namespace {

// The size of this thread's last heap request that failed, when the allocation function said it.
thread_local std::size_t failed_request = 0;
thread_local bool failed_request_known = false;

struct Job {
  const std::function<std::expected<void, std::string>()>* build;
  std::expected<void, std::string> result;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->result = (*job->build)();
  } catch (const std::bad_alloc&) {
    // No half-built context goes anywhere: the process ends here, not through the failed-build exit.
    if (failed_request_known) {
      std::fprintf(stderr, "memory allocation of %zu bytes failed\n", failed_request);
    } else {
      std::fputs("memory allocation failed while the program's context was built\n", stderr);
    }
    std::fflush(stderr);
    std::abort();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown exception"));
  }
  return nullptr;
}

}  // namespace

void note_failed_allocation(std::size_t bytes) noexcept {
  failed_request = bytes;
  failed_request_known = true;
}

std::expected<void, ContextThreadError> run_on_context_thread(
    const std::function<std::expected<void, std::string>()>& build) {
  Job job{&build, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(
        ContextThreadError{true, std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)});
  }
  pthread_setname_np(thread, "qv-context");
  pthread_join(thread, nullptr);
  if (!job.result) {
    return std::unexpected(
        ContextThreadError{false, "the generated context failed during its creation: " + job.result.error()});
  }
  return {};
}

}  // namespace qv::shell_core
