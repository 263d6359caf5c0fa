#pragma once
// Work over a long run of items (the ops of a deploy, the folders of an undeploy, the versions of a
// library) split into chunks that threads take side by side, for work whose outcome depends only
// on each item.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace qv::platform {

// Calls `work(chunk, from, to)` for each chunk [from, to) of [0, count), `size` items a chunk,
// on up to `threads` threads, the calling thread among them. The chunks are taken in order; once
// `work` gives false for a chunk, no chunk after it is begun from then on, and every chunk before
// it is done (chunks after it may be done already: what counts is the first chunk that gave
// false). A `work` that throws stops the run likewise: the exception of the first chunk that
// threw is thrown here once every thread has stopped. Where no thread can be started, the calling
// thread does every chunk.
void for_chunks_side_by_side(std::size_t count, std::size_t size, unsigned threads,
                             const std::function<bool(std::size_t chunk, std::size_t from, std::size_t to)>& work);

// The threads for_each_side_by_side works on at most (the calling one among them).
inline unsigned side_by_side_threads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 8U); }

// Calls `work(i)` for every i below `count`, `run` items a chunk, on up to eight threads (the
// calling one among them): for work on items that do not depend on each other. `work` must not
// throw.
template <class Work>
void for_each_side_by_side(std::size_t count, std::size_t run, const Work& work) {
  const unsigned threads = side_by_side_threads();
  for_chunks_side_by_side(count, run, threads, [&](std::size_t, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) work(i);
    return true;
  });
}

// Where each chunk of `size` items of a container without positions (a map) begins, found in one
// walk of it: chunk c runs from the c-th start to the next one (or the end).
template <class Container>
std::vector<typename Container::const_iterator> chunk_starts(const Container& items, std::size_t size) {
  std::vector<typename Container::const_iterator> starts;
  std::size_t n = 0;
  for (auto it = items.begin(); it != items.end(); ++it, ++n)
    if (n % size == 0) starts.push_back(it);
  return starts;
}

}  // namespace qv::platform
