#pragma once
// A request body that hands a byte buffer on in chunks of at most 64 KiB, each after the wait a
// pacing limiter asks for; an interrupted transfer's wait ends at once, with no more chunks.
// Chunks are views into the shared buffer.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/platform/http/http_client.hpp"

namespace qv::net {

// How long to wait before `bytes` more may go; the bytes count as sent from then on.
class PacingLimiter {
 public:
  virtual ~PacingLimiter() = default;
  virtual std::chrono::nanoseconds delay_for(std::size_t bytes) = 0;
};

class ThrottledBody {
 public:
  static constexpr std::size_t kChunkBytes = 65'536;

  // Without a limiter every chunk goes at once. The waits are cut short by `interrupter` (the
  // transfer's), when given.
  ThrottledBody(std::shared_ptr<const std::string> buffer, std::shared_ptr<PacingLimiter> limiter,
                std::shared_ptr<platform::http::TransferInterrupter> interrupter = nullptr);

  std::size_t size() const { return buffer_ ? buffer_->size() : 0; }

  // The next chunk after its wait, slept on the calling thread (a transfer thread); none after
  // the last byte, or once the transfer is interrupted.
  std::optional<std::string_view> next_blocking();

  // A streaming body for the HTTP client: fills its buffer from the chunks, pacing each.
  std::function<std::size_t(std::span<char>)> body_source();

 private:
  // Takes the next chunk and books it; gives the chunk and its wait.
  std::optional<std::pair<std::string_view, std::chrono::nanoseconds>> take();

  std::shared_ptr<const std::string> buffer_;
  std::shared_ptr<PacingLimiter> limiter_;
  std::shared_ptr<platform::http::TransferInterrupter> interrupter_;
  std::size_t offset_ = 0;
};

}  // namespace qv::net
