#pragma once
// A version's detail (GET "/v1/versions/{id}") and one entry of a mod's version list
// (GET "/v1/mods/{owner}/{slug}/versions").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/net/catalogue/mod_records.hpp"
#include "qv/net/client/field_readers.hpp"

namespace qv::net {

struct VersionFileWire {
  std::string role;         // "primary", "optional"
  std::string scan_status;  // "pending", "clean", "suspicious", "malicious", "error"
  bool operator==(const VersionFileWire&) const = default;
};

struct DependencyWire {
  std::string ref;
  std::string range;
  std::string relation;  // "required", "optional", "incompatible", "embedded"
  bool operator==(const DependencyWire&) const = default;
};

struct VersionDetailWire {
  std::vector<VersionFileWire> files;
  std::vector<DependencyWire> dependencies;
  std::vector<BuildEntryWire> builds;
  bool operator==(const VersionDetailWire&) const = default;
};

// The field of a version list entry that a key stands for, in the record's order; `other` for
// every other name.
enum class VersionSummaryField {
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
  // The field a key names: the whole key compared byte for byte with the eleven names, exactly and
  // case-sensitively. Never fails; the text form compares the bytes of its UTF-8 text.
  static VersionSummaryField field_from_str(std::string_view key);
  static VersionSummaryField field_from_bytes(std::span<const std::uint8_t> key);

  std::string id;
  std::string version;
  std::optional<std::string> channel;
  std::optional<std::string> status;  // "published", "yanked"
  std::string published_at;
  std::optional<std::string> changelog_excerpt;
  std::string game_builds;  // one game-build requirement text
  std::uint64_t size_bytes = 0;
  bool has_code = false;
  std::uint64_t downloads = 0;
  std::optional<std::string> yank_reason;
  bool operator==(const VersionSummary&) const = default;
};

// The version list answer: a bare array of summaries, or an object whose "items" holds one;
// neither fails with "data did not match any variant of untagged enum Resp".
json::Result<std::vector<VersionSummary>> read_version_list(std::string_view body);

// The record reader's key look-up for a version list entry: the field's index, or none for `other`.
std::size_t version_summary_member_index(std::string_view key);

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::VersionFileWire> {
  using R = qv::net::VersionFileWire;
  static constexpr std::string_view name = "VersionFileWire";
  static constexpr auto fields = std::tuple{
      json::field("role", &R::role, json::or_default),
      json::field("scanStatus", &R::scan_status, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::net::DependencyWire> {
  using R = qv::net::DependencyWire;
  static constexpr std::string_view name = "DependencyWire";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("range", &R::range, json::or_default),
      json::field("relation", &R::relation, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::net::VersionDetailWire> {
  using R = qv::net::VersionDetailWire;
  static constexpr std::string_view name = "VersionDetailWire";
  // The answer is one JSON object, as the version records have it. The version call's own account
  // would also take the three lists in order as an array; the records' rule, that any other value
  // than an object is the invalid type, is the one followed.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("files", &R::files, json::or_default),
      json::field("dependencies", &R::dependencies, json::or_default),
      json::field("builds", &R::builds, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::net::VersionSummary> {
  using R = qv::net::VersionSummary;
  static constexpr std::string_view name = "VersionSummary";
  static constexpr std::size_t (*member_index)(std::string_view) = &qv::net::version_summary_member_index;
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("version", &R::version),
      json::field("channel", &R::channel, json::or_default, qv::net::read_optional_string),
      json::field("status", &R::status, json::or_default, qv::net::read_optional_string),
      json::field("publishedAt", &R::published_at),
      json::field("changelogExcerpt", &R::changelog_excerpt, json::or_default, qv::net::read_optional_string),
      json::field("gameBuilds", &R::game_builds, json::or_default),
      json::field("sizeBytes", &R::size_bytes, json::or_default),
      json::field("hasCode", &R::has_code, json::or_default),
      json::field("downloads", &R::downloads, json::or_default),
      json::field("yankReason", &R::yank_reason, json::or_default, qv::net::read_optional_string),
  };
};
