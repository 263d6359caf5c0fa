#include "invoke_key.hpp"

#include <array>
#include <cstdint>

#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/secure_random.hpp"

namespace qv::shell {

namespace {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

const std::string& InvokeKeys::begin_page() {
  std::array<std::uint8_t, 32> bytes{};
  platform::secure_random_bytes(bytes);
  next_ = platform::hex_encode(bytes);
  return next_;
}

void InvokeKeys::commit_page() {
  if (next_.empty()) return;
  current_ = std::move(next_);
  next_.clear();
}

bool InvokeKeys::accepts(std::string_view key) const { return same_secret(key, current_) || same_secret(key, next_); }

}  // namespace qv::shell
