// One part of a package upload, with retries.
#include "qv/net/uploads/upload_part.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "download_internal.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/downloads/throttled_body.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

constexpr std::string_view kUploadPartLog = "qv_net::upload";

// What one attempt ends with: the part, a client error (retried by the rule) or a final text.
struct FinalText {
  std::string text;
};
using AttemptResult = std::variant<PartDone, NetError, FinalText>;

platform::http::Request part_request(const PartJob& job, const std::string& url, const std::optional<std::string>& token,
                                     const std::shared_ptr<const std::string>& bytes) {
  auto request = job.client.prepare_request("PUT", url, token);
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(job.config.part_request_timeout);
  request.headers.push_back({"Content-Type", "application/octet-stream", false});
  // A stopped part (its upload paused or cancelled) sends no more bytes, also none that were
  // waiting for the rate limit: the stop interrupts the transfer and its pacing at once.
  request.interrupter = std::make_shared<platform::http::TransferInterrupter>();
  // The body streams from the one buffer; the limiter paces it only while a rate is set (the
  // choice is made per send, so a changed setting applies from the next send on).
  std::shared_ptr<PacingLimiter> pacing;
  if (job.limiter && job.limiter->rate() > 0) pacing = job.limiter;
  auto body = std::make_shared<ThrottledBody>(bytes, std::move(pacing), request.interrupter);
  auto source = body->body_source();
  request.body_source = [body, source = std::move(source)](std::span<char> out) { return source(out); };
  request.body_size = bytes->size();
  return request;
}

asio::awaitable<AttemptResult> attempt_part(const PartJob& job, const std::string& path,
                                            std::shared_ptr<const std::string> bytes) {
  auto url = job.client.api_url(path);
  if (!url) co_return AttemptResult(std::move(url.error()));
  std::optional<std::string> token = co_await job.client.current_token();
  if (!token) co_return AttemptResult(NetError::not_signed_in());
  bool renewed = false;
  for (;;) {
    auto request = part_request(job, *url, token, bytes);
    auto sending = job.client.send_prepared(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return AttemptResult(std::move(answer.error()));
    const int status = answer->status;
    if (status >= 200 && status <= 299) {
      auto part = decode_record_body<UploadPart>(*answer);
      if (!part) co_return AttemptResult(std::move(part.error()));
      if (part->n != job.part_number) {
        co_return AttemptResult(FinalText{fmt::format("server acknowledged part {} for part {}", part->n, job.part_number)});
      }
      co_return AttemptResult(PartDone{std::move(part->etag), part->n, job.length});
    }
    if (status == 401 && !renewed) {
      renewed = true;
      std::string refused = std::move(*token);
      auto renewing = job.client.renewed_token(std::move(refused));
      token = co_await std::move(renewing);
      if (!token) co_return AttemptResult(NetError::not_signed_in());
      continue;
    }
    co_return AttemptResult(api_error_from_response(*answer));
  }
}

}  // namespace

bool is_transient_upload_error(const NetError& error) {
  if (error.is<net_error::Unreachable>()) return true;
  if (const auto* api = error.get_if<net_error::Api>()) {
    const auto s = api->status;
    return s == 408 || s == 425 || s == 429 || (s >= 500 && s <= 599);
  }
  return false;
}

std::shared_ptr<std::string> PartBufferPool::take(std::size_t length) {
  std::unique_ptr<std::string> buffer;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<std::string>();
  buffer->resize(length);
  return std::shared_ptr<std::string>(buffer.release(),
                                      [self = shared_from_this()](std::string* b) { self->give_back(b); });
}

void PartBufferPool::give_back(std::string* buffer) {
  std::unique_ptr<std::string> owned(buffer);
  std::lock_guard lock(mutex_);
  if (free_.size() < spares_) free_.push_back(std::move(owned));
}

std::expected<void, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                                 std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  const std::uint64_t length = buffer.size();
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
    const ssize_t n = ::pread(fd, buffer.data() + done, want, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto message = std::error_code(errno, std::system_category()).message();
      ::close(fd);
      return std::unexpected(message);
    }
    if (n == 0) {
      ::close(fd);
      return std::unexpected(std::string("early eof"));
    }
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return {};
}

asio::awaitable<std::expected<PartDone, std::string>> upload_part(PartJob job) {
  if (!job.sleeper) job.sleeper = std::make_shared<platform::TimerSleeper>();
  const std::string path =
      fmt::format("/v1/uploads/{}/parts/{}", urlencode_form_value(job.upload_id), job.part_number);
  const auto pool = job.client.http().blocking;
  for (std::uint32_t attempt = 1;; ++attempt) {
    std::shared_ptr<std::string> buffer;
    std::expected<void, std::string> filled;
    try {
      buffer = job.buffers ? job.buffers->take(static_cast<std::size_t>(job.length))
                           : std::make_shared<std::string>(static_cast<std::size_t>(job.length), '\0');
      auto read = [file = job.package_path, offset = job.offset, buffer] { return read_file_range(file, offset, *buffer); };
      filled = co_await on_blocking_pool(pool, read);
    } catch (const std::bad_alloc&) {
      filled = std::unexpected(std::string("out of memory"));
    }
    if (!filled) co_return std::unexpected(fmt::format("reading {}: {}", job.package_path.string(), filled.error()));

    // Named before the wait: g++ 12 may destroy a temporary of a co_await expression twice.
    auto attempt_op = attempt_part(job, path, std::shared_ptr<const std::string>(std::move(buffer)));
    AttemptResult result = co_await std::move(attempt_op);
    if (auto* done = std::get_if<PartDone>(&result)) co_return std::move(*done);
    if (auto* final_text = std::get_if<FinalText>(&result)) co_return std::unexpected(std::move(final_text->text));
    const NetError& error = std::get<NetError>(result);
    const std::string text = error.message();
    if (!is_transient_upload_error(error) || attempt >= job.config.part_attempt_limit) {
      co_return std::unexpected(fmt::format("part {}: {}", job.part_number, text));
    }
    const auto delay = retry_backoff_delay(job.config.part_retry_base_delay, attempt);
    platform::log_info(kUploadPartLog, "retrying upload part",
                       {{"part", job.part_number},
                        {"attempt", attempt},
                        {"delay", fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(delay).count())},
                        {"error", text}});
    co_await job.sleeper->sleep(delay);
  }
}

}  // namespace qv::net
