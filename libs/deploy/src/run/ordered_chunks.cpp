#include "qv/deploy/ordered_chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::deploy {
namespace {

struct Slot {
  std::string text;
  std::exception_ptr failure;
  bool ready = false;
};

// The chunks in the making: chunk i lives in slot i % window until it is handed on.
class ChunkRing {
 public:
  ChunkRing(std::size_t count, std::size_t window, const std::function<void(std::size_t, std::string&)>& make)
      : count_(count), slots_(window), make_(make) {}

  // Makes chunks until none is left to claim, or the run is stopped.
  void work() {
    while (auto c = claim(false)) make(*c);
  }

  // Hands every chunk on in order, making chunks itself while the next one is not ready.
  void hand_on(const std::function<void(std::string_view)>& take) {
    for (std::size_t c = 0; c < count_; ++c) {
      Slot& s = slots_[c % slots_.size()];
      for (;;) {
        std::unique_lock lock(mutex_);
        if (s.ready) break;
        if (claimable()) {
          lock.unlock();
          if (auto other = claim(true)) make(*other);
          continue;
        }
        ready_.wait(lock);
      }
      if (s.failure) std::rethrow_exception(s.failure);
      take(s.text);
      s.text.clear();
      std::lock_guard lock(mutex_);
      s.ready = false;
      ++handed_;
      free_.notify_all();
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    free_.notify_all();
  }

 private:
  bool claimable() const { return !stopped_ && next_ < count_ && next_ < handed_ + slots_.size(); }

  // The next chunk to make; a worker waits for a free slot, the calling thread does not.
  std::optional<std::size_t> claim(bool caller) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || next_ >= count_) return std::nullopt;
      if (claimable()) return next_++;
      if (caller) return std::nullopt;
      free_.wait(lock);
    }
  }

  void make(std::size_t c) {
    Slot& s = slots_[c % slots_.size()];
    // Made in a text of this thread's own (with the slot's room): the slots lie side by side, and
    // a text that grows in one while another thread works on the next would share its memory.
    std::string text = std::move(s.text);
    std::exception_ptr failure;
    try {
      make_(c, text);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    s.text = std::move(text);
    s.failure = failure;
    s.ready = true;
    ready_.notify_all();
  }

  const std::size_t count_;
  std::vector<Slot> slots_;
  const std::function<void(std::size_t, std::string&)>& make_;
  std::mutex mutex_;
  std::condition_variable ready_, free_;
  std::size_t next_ = 0;    // the next chunk to claim
  std::size_t handed_ = 0;  // chunks handed on
  bool stopped_ = false;
};

}  // namespace

void make_chunks_in_order(std::size_t count, unsigned threads,
                          const std::function<void(std::size_t, std::string&)>& make,
                          const std::function<void(std::string_view)>& take) {
  const std::size_t helpers = std::min<std::size_t>(threads > 1 ? threads - 1 : 0, count > 1 ? count - 1 : 0);
  ChunkRing ring(count, 2 * (helpers + 1), make);
  std::vector<std::thread> pool;
  struct Join {
    ChunkRing& ring;
    std::vector<std::thread>& pool;
    ~Join() {
      ring.stop();
      for (auto& t : pool) t.join();
    }
  } join{ring, pool};
  for (std::size_t w = 0; w < helpers; ++w) {
    try {
      pool.emplace_back([&ring] { ring.work(); });
    } catch (const std::system_error&) {
      break;  // the threads there are make the rest
    }
  }
  ring.hand_on(take);
}

}  // namespace qv::deploy
