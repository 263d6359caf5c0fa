#pragma once
// Bytes from OpenSSL's cryptographically secure generator, for values an attacker must not guess
// (sign-in states, PKCE verifiers).
#include <cstdint>
#include <span>

namespace qv::platform {

// Fills `out`; the operating system's source stands in should OpenSSL's fail.
void secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace qv::platform
