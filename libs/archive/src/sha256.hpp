#pragma once
// Streaming SHA-256 for the archive readers and writers.

#include "qv/platform/crypto/sha256.hpp"

namespace qv::archive::detail {

using Sha256 = platform::Sha256;

}  // namespace qv::archive::detail
