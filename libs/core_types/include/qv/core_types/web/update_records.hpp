#pragma once
// What the core remembers about mod updates, each kept as one JSON value in a library setting:
// the update candidates of a game install ("updates.{install}"), the automatic-update mode
// ("autoUpdates.mode"), when the automatic check of an install last ran
// ("autoUpdates.checkedAt.{install}") and the report of the last automatic-update run
// ("autoUpdates.report").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

inline constexpr std::string_view kAutoUpdateModeKey = "autoUpdates.mode";
inline constexpr std::string_view kAutoUpdateReportKey = "autoUpdates.report";
// "updates.{install id}"
std::string update_candidates_key(std::string_view install_id);
// "autoUpdates.checkedAt.{install id}"
std::string auto_update_checked_at_key(std::string_view install_id);

// A requirement on another mod; without a range every version satisfies it ("*"). Written and read
// with the key "ref" for the mod.
struct ModRequirement {
  manifest::RefParts mod_ref;
  manifest::VersionRange range = manifest::any_version_requirement();
  bool operator==(const ModRequirement&) const = default;
};

// An update the web service offers for an installed mod.
struct UpdateCandidate {
  manifest::RefParts ref;
  platform::Version from;  // the installed version
  platform::Version to;    // the version offered
  std::string version_id;  // the web service's id of the offered version
  std::optional<std::string> changelog_excerpt;
  bool compatible = false;  // whether the offered version suits the current game build
  std::vector<ModRequirement> requires_deps;
  std::uint64_t size_bytes = 0;
  platform::TimePoint published_at{};
  bool operator==(const UpdateCandidate&) const = default;
};

// One mod of an automatic-update report; the versions are kept as texts, not parsed.
struct AutoUpdateItem {
  manifest::RefParts ref;
  std::string name;
  std::string from;
  std::string to;
  std::optional<std::string> reason;  // why the update was not applied
  bool operator==(const AutoUpdateItem&) const = default;

  // Adds the member `key` to the members of an object being built: an array of the items in list
  // order, each an object with "ref" ("owner/slug"), "name", "from", "to" and "reason" only when
  // there is one, in that order.
  static void to_json_value(std::vector<json::Member>& object, std::string_view key,
                            const std::vector<AutoUpdateItem>& items);
};

// The report of one automatic-update run.
struct AutoUpdateReport {
  std::string id;
  std::string install_id;
  platform::TimePoint at{};
  std::vector<AutoUpdateItem> updated;
  std::vector<AutoUpdateItem> needs_consent;
  std::vector<AutoUpdateItem> skipped;
  std::uint64_t available = 0;
  std::optional<std::string> postponed;  // a note set when the run was put off
  bool operator==(const AutoUpdateReport&) const = default;

  // The stored form of "autoUpdates.report": "id", "installId", "at" (RFC 3339 in UTC with "Z"),
  // the three lists, "available", and "postponed" only when there is one. Every report can be
  // written, so there is no error to give.
  json::JsonValue to_value() const;
};

// What the automatic-update run may do.
enum class AutoUpdateMode : std::uint8_t { Auto, Notify, Off };
// "auto", "notify", "off".
std::string_view auto_update_mode_name(AutoUpdateMode mode);

// Readers from a setting's JSON value (or an element of it); the error is the reader's text. A
// list fails as a whole when one element does not read.
std::expected<std::vector<UpdateCandidate>, json::Error> update_candidates_from_json_value(const json::JsonValue& value);
std::expected<std::vector<AutoUpdateItem>, json::Error> auto_update_items_from_json_value(const json::JsonValue& value);
std::expected<AutoUpdateReport, json::Error> auto_update_report_from_json_value(const json::JsonValue& value);
// The web service's answer to an update check, {"updates": [...]}, read from the whole reply text
// by the same candidate record as the stored list; one bad candidate fails the whole reply.
std::expected<std::vector<UpdateCandidate>, json::Error> update_check_reply_from_text(std::string_view body);
// A name, or an object with the name as its one member whose value is null.
std::expected<AutoUpdateMode, json::Error> auto_update_mode_from_json_value(const json::JsonValue& value);

// Writers to JSON values. A candidate without an excerpt has "changelogExcerpt" null.
json::JsonValue mod_requirement_to_json_value(const ModRequirement& requirement);
json::JsonValue update_candidate_to_json(const UpdateCandidate& candidate);
json::JsonValue update_candidates_to_json_value(const std::vector<UpdateCandidate>& candidates);
json::JsonValue auto_update_mode_to_json_value(AutoUpdateMode mode);

}  // namespace qv::core_types
