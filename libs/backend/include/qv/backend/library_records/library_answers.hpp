#pragma once
// The JSON text of the library commands' answers, written member by member into one buffer:
// compact (no white space), members in their record's order, texts escaped as the compact writer
// does (quote, backslash, \b \t \n \f \r, other controls as \u00xx in lower case; "/", DEL and
// non-ASCII bytes as they are).
//
// The member writers below are shared with other answers that carry the same members (update
// check, install plan, creator project, launch methods). Each writes "," unless it is the first
// member of its object, then the key and the value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/library_records/library_mod.hpp"
#include "qv/backend/library_records/library_mod_detail.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/core/library/library_views.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

using manifest::JsonTextObject;

// The counts of the mods list, over the mods that passed the section, search, source and
// category filters.
struct ModCounts {
  std::uint32_t all = 0;
  std::uint32_t enabled = 0;
  std::uint32_t disabled = 0;
  std::uint32_t updates = 0;

  // From JSON text, the reader standing at the start of the value (the mods list's text): an
  // object by key or an array of exactly four numbers.
  static json::Result<ModCounts> parse(json::Reader& reader);
  // From a JSON value (the empty answer), by the same rules.
  static json::Result<ModCounts> deserialize(const json::JsonValue& value);

  friend bool operator==(const ModCounts&, const ModCounts&) = default;
};

// The answer of the mods list.
struct ModsListResponse {
  std::vector<LibraryMod> items;
  ModCounts counts;
  std::uint32_t total = 0;  // mods in the listed section before the other filters
  friend bool operator==(const ModsListResponse&, const ModsListResponse&) = default;
};

// The members of the mods list answer as its reader takes them: from JSON text the items one by
// one with LibraryMod::parse and the counts with ModCounts::parse; from a JSON value the items with
// read_library_mods_from_json and the counts with ModCounts::deserialize.
json::Status read_mods_list_items(json::Reader& reader, std::vector<LibraryMod>& out);
json::Status read_mods_list_counts(json::Reader& reader, ModCounts& out);

// The tally of a compatibility vote for one game build, as the mod page receives it ("build",
// "works", "broken"). It is made from the service's answer to the vote, the web client's record of
// the same name (net::CompatReportResult: build, votesUp, votesDown).
struct CompatReportResult {
  std::string build;
  std::uint32_t works = 0;
  std::uint32_t broken = 0;
  friend bool operator==(const CompatReportResult&, const CompatReportResult&) = default;
};
// The name the tally goes by where the real backend's vote and enable check are told.
using CompatReportTally = CompatReportResult;

// The answer of the commands that return nothing.
inline constexpr std::string_view kEmptyAnswer = "null";

// Member writers.
void write_optional_bool_field(JsonTextObject& object, std::string_view key, std::optional<bool> value);
void write_update_policy_field(JsonTextObject& object, UpdatePolicy policy);
// The same member of an object value being built, from the core's policy of a mod (the detail and
// the update check answer read it back).
void put_update_policy_field(json::Object& object, core::UpdatePolicyChoice policy);
void write_scan_status_field(JsonTextObject& object, std::optional<ScanStatus> status);  // null when none
void write_compat_field(JsonTextObject& object, CompatStatus compat);
void write_kind_field(JsonTextObject& object, ModKind kind);
void write_source_field(JsonTextObject& object, ModSource source);
// "options": the options as an array of objects with "id", "type", "label", "description" (null
// when none), "choices" and "value", in this order.
void write_mod_options_field(JsonTextObject& object, const std::vector<ModOption>& options);
// The same member of an object value being built, from the core's option records of a launch
// method.
void put_mod_options_field(json::Object& object, const std::vector<core_types::LaunchMethodOption>& options);
void write_profiles_field(JsonTextObject& object, const std::vector<ProfileRef>& profiles);
// A bare option value: true/false, a string, or an array of strings.
void write_option_value(const OptionValue& value, std::string& out);
// The same value as a JSON value.
json::JsonValue option_value_value(const OptionValue& value);

// The 24 members of a library mod into an open object (the list item and the detail's head).
void write_library_mod_fields(JsonTextObject& object, const LibraryMod& mod);
void write_library_mod(const LibraryMod& mod, std::string& out);

std::string write_mods_list_answer(const ModsListResponse& answer);
std::string write_mod_detail_answer(const LibraryModDetail& detail);
// One member per reference, in ascending byte order of the references; "{}" when empty.
std::string write_library_status_answer(const std::map<std::string, LibraryStatus>& statuses);
std::string write_compat_tally_answer(const CompatReportResult& tally);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::ModCounts> {
  using R = qv::backend::ModCounts;
  static constexpr std::string_view name = "ModCounts";
  static constexpr auto fields = std::tuple{
      json::field("all", &R::all),
      json::field("enabled", &R::enabled),
      json::field("disabled", &R::disabled),
      json::field("updates", &R::updates),
  };
};

template <>
struct qv::json::Record<qv::backend::ModsListResponse> {
  using R = qv::backend::ModsListResponse;
  static constexpr std::string_view name = "ModsListResponse";
  static constexpr auto fields = std::tuple{
      json::field("items", &R::items, json::required, qv::backend::read_mods_list_items),
      json::field("counts", &R::counts, json::required, qv::backend::read_mods_list_counts),
      json::field("total", &R::total),
  };
};
