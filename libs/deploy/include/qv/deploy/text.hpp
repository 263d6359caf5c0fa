#pragma once
// Text helpers of the deploy engine.
#include <string>
#include <string_view>

#include "qv/deploy/path.hpp"

namespace qv::deploy {

// A path as text for messages: ill-formed UTF-8 shown as U+FFFD.
std::string path_text(const Path& p);
std::string path_text(const std::string& p);
// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace qv::deploy
