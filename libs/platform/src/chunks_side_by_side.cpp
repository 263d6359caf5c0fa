#include "qv/platform/chunks_side_by_side.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::platform {

void for_chunks_side_by_side(std::size_t count, std::size_t size, unsigned threads,
                             const std::function<bool(std::size_t chunk, std::size_t from, std::size_t to)>& work) {
  if (count == 0) return;
  size = std::max<std::size_t>(size, 1);
  const std::size_t chunks = (count + size - 1) / size;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> next{0};
  // The first chunk after which nothing is to be begun.
  std::atomic<std::size_t> last{kNone};
  std::mutex failure_mutex;
  std::size_t failed_chunk = kNone;
  std::exception_ptr failure;
  auto stop_after = [&](std::size_t c) {
    std::size_t seen = last.load();
    while (c < seen && !last.compare_exchange_weak(seen, c)) {
    }
  };
  auto run = [&] {
    for (;;) {
      const std::size_t c = next.fetch_add(1);
      if (c >= chunks || c > last.load()) return;
      const std::size_t from = c * size;
      const std::size_t to = std::min(count, from + size);
      try {
        if (!work(c, from, to)) stop_after(c);
      } catch (...) {
        stop_after(c);
        std::lock_guard lock(failure_mutex);
        if (c < failed_chunk) {
          failed_chunk = c;
          failure = std::current_exception();
        }
      }
    }
  };
  std::vector<std::thread> pool;
  const std::size_t helpers = std::min<std::size_t>(threads > 1 ? threads - 1 : 0, chunks - 1);
  for (std::size_t w = 0; w < helpers; ++w) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the threads there are do the rest
    }
  }
  run();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qv::platform
