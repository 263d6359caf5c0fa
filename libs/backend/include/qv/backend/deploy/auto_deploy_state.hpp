#pragma once
// How the deploys of a backend keep out of each other's way: every change of the library raises
// the change generation, a deploy that starts marks every change so far as handled, and while a
// deploy holds the state no automatic deploy begins. An automatic deploy that is due while the
// game runs is remembered (pending) for the game's exit.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

namespace qv::backend {

// One deploy's hold on the state: the in-flight count stays raised while it lives. Dropping it
// lowers the count from any thread, without the state's lock.
class AutoDeployHold {
 public:
  AutoDeployHold() = default;
  explicit AutoDeployHold(std::shared_ptr<std::atomic<std::uint32_t>> in_flight) : in_flight_(std::move(in_flight)) {}
  AutoDeployHold(AutoDeployHold&& other) noexcept : in_flight_(std::move(other.in_flight_)) {}
  AutoDeployHold& operator=(AutoDeployHold&& other) noexcept {
    if (this != &other) {
      release();
      in_flight_ = std::move(other.in_flight_);
    }
    return *this;
  }
  AutoDeployHold(const AutoDeployHold&) = delete;
  AutoDeployHold& operator=(const AutoDeployHold&) = delete;
  ~AutoDeployHold() { release(); }

  bool held() const { return in_flight_ != nullptr; }
  // Lowers the count now (nothing when already released).
  void release() {
    if (auto counter = std::exchange(in_flight_, nullptr)) counter->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_;
};

class AutoDeployState {
 public:
  // What a waiting change finds when it looks again.
  enum class Look : std::uint8_t {
    superseded,  // a newer change came, or a deploy already covered this one
    busy,        // a deploy holds the state
    ready,       // this change may go on to the automatic-deploy check
  };

  // One more change: the new generation.
  std::uint64_t bump();
  // An automatic deploy is owed for when the game exits (the pending flag).
  void mark_pending();
  // The same, under the name the automatic-deploy check knows it by.
  void mark_deferred() { mark_pending(); }
  // The pending flag, cleared.
  bool take_pending();
  // A hold only when `generation` is the newest, not handled yet, and no deploy holds the state;
  // then every change so far counts as handled and the pending flag is cleared.
  std::optional<AutoDeployHold> take_if_latest(std::uint64_t generation);
  // A hold without any test: every change so far counts as handled, the pending flag is cleared.
  AutoDeployHold take();
  // Looks at `generation` without changing anything.
  Look classify(std::uint64_t generation) const;

  std::uint64_t generation() const;
  std::uint64_t handled() const;
  bool pending() const;
  std::uint32_t in_flight() const { return in_flight_->load(); }

 private:
  AutoDeployHold hold_locked();

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::uint64_t handled_ = 0;
  bool pending_ = false;
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

// How long a change settles before its automatic-deploy check, and the pause between two looks
// while a deploy holds the state.
inline constexpr std::chrono::seconds kAutoDeploySettle{2};
inline constexpr std::chrono::milliseconds kAutoDeployBusyRetry{500};

// A pause of the given length on the caller's clock.
using AutoDeploySleep = std::function<asio::awaitable<void>(std::chrono::nanoseconds)>;

// The wait of one change before its automatic-deploy check: the settling time, then the retry
// pause for as long as a deploy holds the state. True when the change may go on to the check;
// false when a newer change came or a deploy already covered it.
asio::awaitable<bool> await_auto_deploy_turn(const AutoDeployState& state, std::uint64_t generation,
                                             AutoDeploySleep sleep);

}  // namespace qv::backend
