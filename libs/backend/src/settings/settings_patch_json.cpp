#include "qv/backend/settings/settings_patch_json.hpp"

#include <fmt/format.h>

namespace qv::backend {

namespace {

constexpr std::array<std::string_view, 3> kPatchThemes = {"light", "dark", "system"};
constexpr std::array<std::string_view, 2> kPatchChannels = {"stable", "beta"};
constexpr std::array<std::string_view, 3> kPatchUpdateModes = {"auto", "notify", "off"};

// A name of the list, or null (unchanged).
template <class E>
json::Status read_patch_name(json::Reader& r, std::optional<E>& out, std::span<const std::string_view> names) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  auto index = r.read_variant(names);
  if (!index) return std::unexpected(index.error());
  out = static_cast<E>(*index);
  return {};
}

}  // namespace

json::Status read_patch_theme(json::Reader& r, std::optional<Theme>& out) {
  return read_patch_name(r, out, kPatchThemes);
}

json::Status read_patch_app_channel(json::Reader& r, std::optional<AppChannel>& out) {
  return read_patch_name(r, out, kPatchChannels);
}

json::Status read_patch_mod_updates(json::Reader& r, std::optional<core_types::AutoUpdateMode>& out) {
  return read_patch_name(r, out, kPatchUpdateModes);
}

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
  auto count = r.read_u32();
  if (!count) return std::unexpected(count.error());
  if (*count > 255) return std::unexpected(r.here(json::invalid_value(fmt::format("integer `{}`", *count), "u8")));
  out = static_cast<std::uint8_t>(*count);
  return {};
}

}  // namespace qv::backend
