#pragma once
// SHA-256 of bytes, all at once or streamed in pieces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace qv::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();  // throws std::bad_alloc when no hashing state can be made
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(std::span<const std::byte> data);
  void update(std::string_view data) { update(std::as_bytes(std::span(data.data(), data.size()))); }
  void update(std::span<const std::uint8_t> data) { update(std::as_bytes(data)); }
  // The digest of everything given so far; the hasher is spent afterwards.
  Sha256Digest finish();

 private:
  EVP_MD_CTX* ctx_;
};

Sha256Digest sha256(std::string_view data);

}  // namespace qv::platform
