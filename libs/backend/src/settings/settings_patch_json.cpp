#include "qv/backend/settings/settings_patch_json.hpp"

namespace qv::backend {

json::Status read_patch_bandwidth(json::Reader& r, std::optional<std::optional<std::uint32_t>>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.emplace(std::nullopt);
    return {};
  }
  auto kbps = r.read_u32();
  if (!kbps) return std::unexpected(kbps.error());
  out.emplace(*kbps);
  return {};
}

json::Status read_patch_kept_versions(json::Reader& r, std::optional<std::uint8_t>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  std::uint8_t count = 0;
  if (auto read = read_kept_versions(r, count); !read) return read;
  out = count;
  return {};
}

}  // namespace qv::backend
