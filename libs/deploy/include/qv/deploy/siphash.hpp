#pragma once
// SipHash-1-3: a 64-bit hash of bytes under a 128-bit key, for values that must not be guessed or
// made to collide without the key.
#include <cstddef>
#include <cstdint>

namespace qv::deploy {

std::uint64_t siphash13(const std::uint8_t key[16], const std::uint8_t* data, std::size_t len);

}  // namespace qv::deploy
