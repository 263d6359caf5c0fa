#include "qv/platform/async/runtime.hpp"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace qv::platform {

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
unsigned default_workers(unsigned asked) { return asked != 0 ? asked : processor_count(); }
unsigned default_blocking(unsigned asked) {
  return asked != 0 ? asked : std::max(4u, 2 * processor_count());
}
unsigned default_transfers(unsigned asked) { return asked != 0 ? asked : 32u; }
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking, unsigned transfers)
    : workers_(default_workers(workers)),
      blocking_(default_blocking(blocking)),
      transfers_(default_transfers(transfers)),
      tasks_(workers_),
      blocking_pool_(blocking_),
      transfer_pool_(transfers_) {}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() { return tasks_.get_executor(); }
asio::any_io_executor Runtime::blocking_executor() { return blocking_pool_.get_executor(); }
asio::any_io_executor Runtime::transfer_executor() { return transfer_pool_.get_executor(); }

void Runtime::stop() {
  if (stopped_.exchange(true)) return;
  tasks_.stop();
  blocking_pool_.stop();
  tasks_.join();
  // A blocking thread may be driving a web call of its own (a refresh of the revocation list, a
  // token renewal): each of its requests is posted here and ends within its time limit. Were the
  // transfer pool stopped now, the next request it posts would sit in the queue and the thread
  // would wait for its answer for ever.
  blocking_pool_.join();
  transfer_pool_.stop();
  transfer_pool_.join();
}

}  // namespace qv::platform
