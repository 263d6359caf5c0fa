// Work on many items that do not depend on each other, spread over a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::platform {

// Runs work(i) for every i below `count`, on up to eight threads side by side (the calling one
// among them), each taking `run` items at a time. `work` must not throw.
template <class Work>
void for_each_side_by_side(std::size_t count, std::size_t run, const Work& work) {
  run = std::max<std::size_t>(run, 1);
  const std::size_t threads =
      std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U), (count + run - 1) / run);
  std::atomic<std::size_t> next{0};
  auto take = [&] {
    for (;;) {
      const std::size_t from = next.fetch_add(run);
      if (from >= count) return;
      for (std::size_t i = from; i < std::min(count, from + run); ++i) work(i);
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // the threads there are do the rest
    }
  }
  take();
  for (auto& helper : helpers) helper.join();
}

}  // namespace qv::platform
