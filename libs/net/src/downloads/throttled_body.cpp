#include "qv/net/downloads/throttled_body.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace qv::net {

ThrottledBody::ThrottledBody(std::shared_ptr<const std::string> buffer, std::shared_ptr<PacingLimiter> limiter,
                             std::shared_ptr<platform::http::TransferInterrupter> interrupter)
    : buffer_(std::move(buffer)), limiter_(std::move(limiter)), interrupter_(std::move(interrupter)) {}

std::optional<std::pair<std::string_view, std::chrono::nanoseconds>> ThrottledBody::take() {
  if (!buffer_ || offset_ >= buffer_->size()) {
    // The stream has ended: let go of the buffer and the limiter.
    buffer_.reset();
    limiter_.reset();
    return std::nullopt;
  }
  const std::size_t n = std::min(kChunkBytes, buffer_->size() - offset_);
  std::string_view chunk(buffer_->data() + offset_, n);
  offset_ += n;
  const auto wait = limiter_ ? limiter_->delay_for(n) : std::chrono::nanoseconds::zero();
  return std::pair{chunk, wait};
}

std::optional<std::string_view> ThrottledBody::next_blocking() {
  if (interrupter_ && interrupter_->interrupted()) return std::nullopt;
  auto step = take();
  if (!step) return std::nullopt;
  if (interrupter_) {
    if (interrupter_->sleep_for(step->second)) return std::nullopt;
  } else if (step->second > std::chrono::nanoseconds::zero()) {
    std::this_thread::sleep_for(step->second);
  }
  return step->first;
}

std::function<std::size_t(std::span<char>)> ThrottledBody::body_source() {
  // The chunk being handed on and how much of it went already.
  struct State {
    ThrottledBody* body;
    std::string_view rest;
  };
  auto state = std::make_shared<State>(State{this, {}});
  return [state](std::span<char> out) -> std::size_t {
    if (state->rest.empty()) {
      auto chunk = state->body->next_blocking();
      if (!chunk) return 0;
      state->rest = *chunk;
    }
    const std::size_t n = std::min(out.size(), state->rest.size());
    std::memcpy(out.data(), state->rest.data(), n);
    state->rest.remove_prefix(n);
    return n;
  };
}

}  // namespace qv::net
