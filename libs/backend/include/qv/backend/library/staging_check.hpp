#pragma once
// What moving an install's library folder would mean: the two folders, whether they share a volume,
// the library's size, the free space there and whether the mods must be deployed again.
#include <cstdint>
#include <optional>
#include <string>

namespace qv::backend {

struct StagingCheck {
  std::string from;
  std::string to;
  std::optional<bool> same_volume;  // none: unknown
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> free_bytes;
  bool redeploy = false;
  friend bool operator==(const StagingCheck&, const StagingCheck&) = default;
};

}  // namespace qv::backend
