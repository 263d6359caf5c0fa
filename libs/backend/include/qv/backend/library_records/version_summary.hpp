#pragma once
// One published version of a mod as the web service lists it. Read only, from the service's
// version list: an object member by member, each name looked up once (a name of none of the 11
// keys is skipped without looking at its value, a key given twice fails naming it, and the first
// missing of "id", "version", "publishedAt" is named), or an array of the values in key order
// (at least the five up to "publishedAt", at most 11).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// The field a member name stands for, in the record's key order; `other` for every other name.
enum class VersionSummaryField : std::uint8_t {
  id,
  version,
  channel,
  status,
  publishedAt,
  changelogExcerpt,
  gameBuilds,
  sizeBytes,
  hasCode,
  downloads,
  yankReason,
  other,
};

struct VersionSummary {
  std::string id;
  std::string version;
  std::optional<std::string> channel;
  std::optional<std::string> status;  // e.g. "yanked"
  std::string published_at;           // as the service wrote it
  std::optional<std::string> changelog_excerpt;
  std::string game_builds;  // one text, as the service wrote it
  std::uint64_t size_bytes = 0;
  bool has_code = false;
  std::uint64_t downloads = 0;
  std::optional<std::string> yank_reason;

  // Exact, case-sensitive, whole-name lookups; they never fail and allocate nothing. Bytes that are
  // not valid UTF-8 match no key.
  static VersionSummaryField field_from_str(std::string_view key) noexcept;
  static VersionSummaryField field_from_bytes(std::span<const std::uint8_t> key) noexcept;

  // A JSON array of version summaries; the first entry that fails fails the list.
  static json::Result<std::vector<VersionSummary>> deserialize(const json::Value& value);

  friend bool operator==(const VersionSummary&, const VersionSummary&) = default;
};

// The answer of a mod's version list: an array of summaries, or an object whose "items" holds it.
json::Result<std::vector<VersionSummary>> read_version_list_answer(std::string_view text);

}  // namespace qv::backend
