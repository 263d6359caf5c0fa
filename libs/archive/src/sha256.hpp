#pragma once
// Streaming SHA-256 over OpenSSL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace qv::archive::detail {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(std::span<const std::byte> data);
  std::array<std::uint8_t, 32> finish();

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace qv::archive::detail
