#pragma once
// Work over a long run of items (the ops of a deploy, the folders of an undeploy) split into
// chunks that threads take side by side, for work whose outcome depends only on each item.
#include <cstddef>
#include <functional>
#include <vector>

namespace qv::deploy {

// Calls `work(chunk, from, to)` for each chunk [from, to) of [0, count), `size` items a chunk,
// on up to `threads` threads, the calling thread among them. The chunks are taken in order; once
// `work` gives false for a chunk, no chunk after it is begun from then on, and every chunk before
// it is done (chunks after it may be done already: what counts is the first chunk that gave
// false). A `work` that throws stops the run likewise: the exception of the first chunk that
// threw is thrown here once every thread has stopped. Where no thread can be started, the calling
// thread does every chunk.
void for_chunks_side_by_side(std::size_t count, std::size_t size, unsigned threads,
                             const std::function<bool(std::size_t chunk, std::size_t from, std::size_t to)>& work);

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

}  // namespace qv::deploy
