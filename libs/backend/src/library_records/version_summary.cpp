#include "qv/backend/library_records/version_summary.hpp"

#include <array>
#include <cstring>

#include "qv/platform/json/record.hpp"

// The array form: values in key order, at least up to "publishedAt".
template <>
struct qv::json::Record<qv::backend::VersionSummary> {
  using R = qv::backend::VersionSummary;
  static constexpr std::string_view name = "VersionSummary";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("version", &R::version),
      json::field("channel", &R::channel, json::optional_key),
      json::field("status", &R::status, json::optional_key),
      json::field("publishedAt", &R::published_at),
      json::field("changelogExcerpt", &R::changelog_excerpt),
      json::field("gameBuilds", &R::game_builds, json::or_default),
      json::field("sizeBytes", &R::size_bytes, json::or_default),
      json::field("hasCode", &R::has_code, json::or_default),
      json::field("downloads", &R::downloads, json::or_default),
      json::field("yankReason", &R::yank_reason),
  };
};

namespace qv::backend {
namespace {

using Field = VersionSummaryField;

constexpr std::array<std::string_view, 11> kKeys{"id",         "version",          "channel",    "status",
                                                 "publishedAt", "changelogExcerpt", "gameBuilds", "sizeBytes",
                                                 "hasCode",    "downloads",        "yankReason"};
static_assert(std::tuple_size_v<decltype(json::Record<VersionSummary>::fields)> == kKeys.size());

json::Status read_field(json::Reader& r, Field field, VersionSummary& out) {
  switch (field) {
    case Field::id: return json::read(r, out.id);
    case Field::version: return json::read(r, out.version);
    case Field::channel: return json::read(r, out.channel);
    case Field::status: return json::read(r, out.status);
    case Field::publishedAt: return json::read(r, out.published_at);
    case Field::changelogExcerpt: return json::read(r, out.changelog_excerpt);
    case Field::gameBuilds: return json::read(r, out.game_builds);
    case Field::sizeBytes: return json::read(r, out.size_bytes);
    case Field::hasCode: return json::read(r, out.has_code);
    case Field::downloads: return json::read(r, out.downloads);
    case Field::yankReason: return json::read(r, out.yank_reason);
    case Field::other: break;
  }
  return {};
}

json::Result<VersionSummary> read_object(const json::Object& object) {
  VersionSummary out;
  std::array<bool, kKeys.size()> seen{};
  for (const auto& member : object) {
    Field field = VersionSummary::field_from_str(member.key);
    if (field == Field::other) continue;
    auto index = static_cast<std::size_t>(field);
    if (seen[index]) return std::unexpected(json::duplicate_field(kKeys[index]));
    seen[index] = true;
    auto st = json::read_value(member.value, [&](json::Reader& r) { return read_field(r, field, out); });
    if (!st) return std::unexpected(std::move(st.error()));
  }
  for (Field required : {Field::id, Field::version, Field::publishedAt}) {
    auto index = static_cast<std::size_t>(required);
    if (!seen[index]) return std::unexpected(json::missing_field(kKeys[index]));
  }
  return out;
}

json::Result<VersionSummary> read_entry(const json::Value& entry) {
  if (const json::Object* object = entry.as_object()) return read_object(*object);
  return json::from_value<VersionSummary>(entry);
}

}  // namespace

VersionSummaryField VersionSummary::field_from_str(std::string_view key) noexcept {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key == kKeys[i]) return static_cast<Field>(i);
  }
  return Field::other;
}

VersionSummaryField VersionSummary::field_from_bytes(std::span<const std::uint8_t> key) noexcept {
  // The keys are ASCII, so bytes that are not valid UTF-8 never equal one of them.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key.size() == kKeys[i].size() && std::memcmp(key.data(), kKeys[i].data(), key.size()) == 0) {
      return static_cast<Field>(i);
    }
  }
  return Field::other;
}

json::Result<std::vector<VersionSummary>> VersionSummary::deserialize(const json::Value& value) {
  const json::Array* entries = value.as_array();
  if (!entries) return std::unexpected(json::invalid_type(json::found_text(value), "a sequence"));
  std::vector<VersionSummary> out;
  out.reserve(entries->size());
  for (const auto& entry : *entries) {
    auto summary = read_entry(entry);
    if (!summary) return std::unexpected(std::move(summary.error()));
    out.push_back(std::move(*summary));
  }
  return out;
}

json::Result<std::vector<VersionSummary>> read_version_list_answer(std::string_view text) {
  // Held in document order with repeated keys kept, so that a key given twice is still seen.
  json::Value held;
  auto st = json::read_text(text, [&](json::Reader& r) -> json::Status {
    auto value = r.read_held();
    if (!value) return std::unexpected(std::move(value.error()));
    held = std::move(*value);
    return {};
  });
  if (!st) return std::unexpected(std::move(st.error()));
  if (held.is_array()) return VersionSummary::deserialize(held);
  if (const json::Object* object = held.as_object()) {
    if (const json::Value* items = object->find("items")) return VersionSummary::deserialize(*items);
  }
  return std::unexpected(json::untagged_mismatch("Resp"));
}

}  // namespace qv::backend
