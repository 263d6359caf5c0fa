#pragma once
// Sending one numbered part of a package: the bytes read from the file at the part's offset, a
// PUT to "/v1/uploads/{id}/parts/{n}" paced by the shared limiter, retries with back-off for
// transient failures and one token renewal per attempt.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/net/client/api_client.hpp"
#include "qv/net/downloads/bandwidth_limiter.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/async/async_sleep.hpp"

namespace qv::net {

// The part buffers of one upload: a buffer whose last user lets go of it goes back for the next
// part, so an upload holds no more buffers than it has parts in flight, whatever the allocator
// keeps of freed memory.
class PartBufferPool : public std::enable_shared_from_this<PartBufferPool> {
 public:
  explicit PartBufferPool(std::size_t spares) : spares_(spares) {}
  // A buffer of `length` bytes (contents unspecified), given back when the last copy is dropped.
  std::shared_ptr<std::string> take(std::size_t length);

 private:
  void give_back(std::string* buffer);
  std::mutex mutex_;
  std::size_t spares_;
  std::vector<std::unique_ptr<std::string>> free_;
};

struct PartJob {
  UploadConfig config;
  std::string upload_id;
  std::filesystem::path package_path;
  ApiClient client;
  std::shared_ptr<BandwidthLimiter> limiter;  // may be null: no limit
  std::shared_ptr<platform::Sleeper> sleeper;  // back-off waits; the runtime's timer when null
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t part_number = 0;
  std::shared_ptr<PartBufferPool> buffers;  // may be null: a buffer of its own
};

struct PartDone {
  std::string etag;
  std::uint32_t n = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PartDone&) const = default;
};

// The part's tag, or the failure text the upload fails with.
asio::awaitable<std::expected<PartDone, std::string>> upload_part(PartJob job);

// Whether an upload request is worth repeating: no answer, or HTTP 408, 425, 429 or 5xx.
bool is_transient_upload_error(const NetError& error);

// Fills `buffer` (already of the range's length) from `offset`; a file that ends first is the
// error "early eof".
std::expected<void, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                                 std::string& buffer);

}  // namespace qv::net
