#include "qv/deploy/text.hpp"

#include <openssl/evp.h>

#include "qv/platform/hex.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

std::string path_text(const std::filesystem::path& p) { return platform::utf8_lossy(p.native()); }

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return platform::hex_encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace qv::deploy
