#include "qv/net/catalogue/version_records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "qv/platform/json/parse.hpp"

namespace qv::net {
namespace {

struct VersionListObject {
  std::vector<VersionSummary> items;
};

}  // namespace
}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::VersionListObject> {
  using R = qv::net::VersionListObject;
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{json::field("items", &R::items)};
};

namespace qv::net {
namespace {

// In the order of VersionSummaryField.
constexpr std::array<std::string_view, 11> kVersionSummaryKeys = {
    "id",         "version",   "channel", "status",    "publishedAt", "changelogExcerpt",
    "gameBuilds", "sizeBytes", "hasCode", "downloads", "yankReason"};

}  // namespace

VersionSummaryField VersionSummary::field_from_bytes(std::span<const std::uint8_t> key) {
  for (std::size_t i = 0; i < kVersionSummaryKeys.size(); ++i) {
    const std::string_view name = kVersionSummaryKeys[i];
    const auto same_byte = [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; };
    if (name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), same_byte)) {
      return static_cast<VersionSummaryField>(i);
    }
  }
  return VersionSummaryField::other;
}

VersionSummaryField VersionSummary::field_from_str(std::string_view key) {
  return field_from_bytes({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
}

std::size_t version_summary_member_index(std::string_view key) {
  const VersionSummaryField field = VersionSummary::field_from_str(key);
  return field == VersionSummaryField::other ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(field);
}

json::Result<std::vector<VersionSummary>> read_version_list(std::string_view body) {
  // The answer is held once and read as the list, else as the object that carries it.
  std::vector<VersionSummary> list;
  auto st = json::read_text(body, [&](json::Reader& r) {
    return json::read_untagged(r, "Resp", [&](const json::JsonValue& held) {
      if (held.is_array()) return json::try_read(held, list);
      VersionListObject object;
      if (held.is_object() && json::try_read(held, object)) {
        list = std::move(object.items);
        return true;
      }
      return false;
    });
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return list;
}

}  // namespace qv::net
