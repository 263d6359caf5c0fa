#include "workers.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "qv/platform/async/runtime.hpp"

namespace qv::archive::detail {

unsigned worker_count(unsigned requested, std::size_t jobs) {
  const unsigned wanted = requested == 0 ? platform::processor_count() : requested;
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, jobs)));
}

void run_workers(unsigned count, const std::function<void(unsigned worker)>& work) {
  std::vector<std::thread> threads;
  threads.reserve(count > 0 ? count - 1 : 0);
  for (unsigned w = 1; w < count; ++w) {
    try {
      threads.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // the started workers share the work
    }
  }
  work(0);
  for (auto& t : threads) t.join();
}

}  // namespace qv::archive::detail
