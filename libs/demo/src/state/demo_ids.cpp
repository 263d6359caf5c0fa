#include "qv/demo/demo_ids.hpp"

#include <fmt/format.h>

namespace qv::demo {

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hash12(std::string_view text) {
  return fmt::format("{:012x}", fnv1a64(text) & 0xFFFF'FFFF'FFFFULL);
}

std::string hash16(std::string_view text) { return fmt::format("{:016x}", fnv1a64(text)); }

std::string demo_user_id(std::string_view handle) { return fmt::format("usr_{:x}", fnv1a64(handle)); }

std::string demo_version_id(std::string_view ref, std::string_view version) {
  std::string joined;
  joined.reserve(ref.size() + 1 + version.size());
  joined.append(ref).append("@").append(version);
  return "ver_" + hash16(joined);
}

}  // namespace qv::demo
