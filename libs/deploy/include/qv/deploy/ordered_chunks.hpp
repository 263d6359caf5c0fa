#pragma once
// Making a long text in chunks side by side on several threads and handing the chunks on in their
// order, so that the text comes out exactly as one thread would have made it. The journals of a
// large deploy are tens of megabytes of text that must be on disk before the deploy may go on.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qv::deploy {

// Makes chunks 0 … count-1 with `make(i, text)` (which appends chunk i's text to the empty
// `text`) on up to `threads` threads, the calling thread among them, and hands each chunk's text
// to `take` in chunk order on the calling thread. At most twice `threads` chunks are held at
// once. Where `make` throws for a chunk, the chunks before it are handed on, none after it, and
// its exception is thrown here once every thread has stopped; so is one `take` throws.
void make_chunks_in_order(std::size_t count, unsigned threads,
                          const std::function<void(std::size_t, std::string&)>& make,
                          const std::function<void(std::string_view)>& take);

}  // namespace qv::deploy
