#include "qv/platform/crypto/secure_random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <random>

namespace qv::platform {

void secure_random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return;
  std::random_device device;  // /dev/urandom
  for (auto& b : out) b = static_cast<std::uint8_t>(device());
}

}  // namespace qv::platform
