#pragma once
// Sending one numbered part of a package: the bytes read from the file at the part's offset, a
// PUT to "/v1/uploads/{id}/parts/{n}" paced by the shared limiter, retries with back-off for
// transient failures and one token renewal per attempt.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/net/api_client.hpp"
#include "qv/net/bandwidth_limiter.hpp"
#include "qv/net/upload_manager.hpp"
#include "qv/platform/async_sleep.hpp"

namespace qv::net {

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

// Reads exactly `length` bytes at `offset`; a file that ends first is the error "early eof".
std::expected<std::string, std::string> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                                        std::uint64_t length);

}  // namespace qv::net
