#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core_types/web/update_records.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core_types {
namespace {

json::JsonValue parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::JsonValue();
}

// A full candidate with the member `key` replaced by `value` (or left out when `value` is empty).
std::string candidate_text(std::string_view key = "", std::string_view value = "") {
  std::vector<std::pair<std::string_view, std::string_view>> members{
      {"ref", R"("ab/cd")"},          {"from", R"("1.0.0")"},      {"to", R"("1.1.0-beta.1")"},
      {"versionId", R"("v-11")"},     {"changelogExcerpt", R"("Fixes")"}, {"compatible", "true"},
      {"requiresDeps", R"([{"ref":"ef/gh","range":">=2"}])"}, {"sizeBytes", "1048576"},
      {"publishedAt", R"("2025-03-07T18:00:00+02:00")"}};
  std::string text = "{";
  for (auto [k, v] : members) {
    if (k == key) {
      if (value.empty()) continue;
      v = value;
    }
    if (text.size() > 1) text += ",";
    text += "\"" + std::string(k) + "\":" + std::string(v);
  }
  return text + "}";
}

// Records read as the program reads them: the stored candidates are a list, a requirement is an
// element of a candidate's "requiresDeps", a run's item an element of its "updated" list.
template <class ReadList>
auto only_element(ReadList read_list, const json::JsonValue& value) -> std::expected<
    typename std::invoke_result_t<ReadList, const json::JsonValue&>::value_type::value_type, json::Error> {
  auto list = read_list(json::JsonValue(json::Array{value}));
  if (!list) return std::unexpected(list.error());
  return list->at(0);
}

auto candidate_from(const json::JsonValue& value) { return only_element(update_candidates_from_json_value, value); }

auto item_from(const json::JsonValue& value) { return only_element(auto_update_items_from_json_value, value); }

std::expected<ModRequirement, json::Error> requirement_from(const json::JsonValue& value) {
  auto candidate = candidate_from(parsed(candidate_text("requiresDeps", "[" + json::to_compact(value) + "]")));
  if (!candidate) return std::unexpected(candidate.error());
  return candidate->requires_deps.at(0);
}

TEST(UpdateCandidateRecord, ReadsEveryMemberAndWritesTheStoredForm) {
  auto candidate = candidate_from(parsed(candidate_text()));
  ASSERT_TRUE(candidate) << candidate.error().message;
  EXPECT_EQ(candidate->ref.to_string(), "ab/cd");
  EXPECT_EQ(candidate->from.to_string(), "1.0.0");
  EXPECT_EQ(candidate->to.to_string(), "1.1.0-beta.1");
  EXPECT_EQ(candidate->version_id, "v-11");
  EXPECT_EQ(candidate->changelog_excerpt, "Fixes");
  EXPECT_TRUE(candidate->compatible);
  ASSERT_EQ(candidate->requires_deps.size(), 1u);
  EXPECT_EQ(candidate->requires_deps[0].mod_ref.to_string(), "ef/gh");
  EXPECT_EQ(candidate->requires_deps[0].range.text, ">=2");
  EXPECT_EQ(candidate->size_bytes, 1048576u);

  // The nine members in the record's order, "ref" before "range" in each requirement.
  EXPECT_EQ(json::to_compact(update_candidate_to_json(*candidate)),
            R"({"ref":"ab/cd","from":"1.0.0","to":"1.1.0-beta.1","versionId":"v-11","changelogExcerpt":"Fixes",)"
            R"("compatible":true,"requiresDeps":[{"ref":"ef/gh","range":">=2"}],"sizeBytes":1048576,)"
            R"("publishedAt":"2025-03-07T16:00:00Z"})");
  auto again = candidate_from(update_candidate_to_json(*candidate));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *candidate);
}

TEST(UpdateCandidateRecord, OptionalMembersTakeTheirDefaults) {
  auto text = candidate_text("requiresDeps");
  text = text.replace(text.find(R"("changelogExcerpt":"Fixes",)"), 27, "");
  auto candidate = candidate_from(parsed(text));
  ASSERT_TRUE(candidate) << candidate.error().message;
  EXPECT_TRUE(candidate->requires_deps.empty());
  EXPECT_FALSE(candidate->changelog_excerpt);

  auto null_excerpt = candidate_from(parsed(candidate_text("changelogExcerpt", "null")));
  ASSERT_TRUE(null_excerpt);
  EXPECT_FALSE(null_excerpt->changelog_excerpt);
  EXPECT_EQ(*update_candidate_to_json(*null_excerpt).find("changelogExcerpt"), json::JsonValue(nullptr));
}

TEST(UpdateCandidateRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
  };
  const std::vector<Case> cases{
      {candidate_text("compatible"), "missing field `compatible`"},
      {candidate_text("from", R"("1.2")"), "unexpected end of input while parsing minor version number"},
      {candidate_text("requiresDeps", "null"), "invalid type: null, expected a sequence"},
      {candidate_text("requiresDeps", R"([{"ref":"ef/gh","range":null}])"), "invalid type: null"},
      {candidate_text("requiresDeps", R"([{"ref":"ef/gh","range":">>1"}])"), ""},
      {candidate_text("ref", R"("abcd")"), ""},
      {candidate_text("sizeBytes", "-1"), "invalid value: integer `-1`"},
      {candidate_text("sizeBytes", "1.5"), "invalid type: floating point `1.5`"},
      {candidate_text("publishedAt", "1741370400"), "invalid type: integer `1741370400`"},
      {candidate_text("publishedAt", R"("2025-03-07")"), ""},
      // The array ends where "requiresDeps" would stand: "sizeBytes" (element 7) is missing.
      {R"(["ab/cd","1.0.0","1.1.0","v",null,true])", "invalid length 7, expected struct UpdateCandidate with 9 elements"},
      {"true", "invalid type: boolean `true`, expected struct UpdateCandidate"},
  };
  for (const auto& c : cases) {
    auto candidate = candidate_from(parsed(c.text));
    ASSERT_FALSE(candidate) << c.text;
    EXPECT_TRUE(candidate.error().message.starts_with(c.error)) << c.text << ": " << candidate.error().message;
  }
  // One element that does not read fails the whole list.
  auto list = update_candidates_from_json_value(
      parsed("[" + candidate_text() + "," + candidate_text("from", R"("1.2")") + "]"));
  EXPECT_FALSE(list);
  EXPECT_TRUE(update_candidates_from_json_value(parsed("[" + candidate_text() + "]")));
}

TEST(ModRequirementRecord, AbsentRangeMeansEveryVersion) {
  for (const char* text : {R"({"ref":"ab/cd"})", R"(["ab/cd"])"}) {
    auto requirement = requirement_from(parsed(text));
    ASSERT_TRUE(requirement) << text;
    EXPECT_EQ(requirement->range.text, "*");
    EXPECT_EQ(requirement->range, manifest::any_version_requirement());
  }
  auto given = requirement_from(parsed(R"(["ab/cd","^1.2"])"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->range.text, "^1.2");
  auto null_range = requirement_from(parsed(R"({"ref":"ab/cd","range":null})"));
  EXPECT_FALSE(null_range);
  auto too_long = requirement_from(parsed(R"(["ab/cd","*",1])"));
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().message.find("fewer elements in array"), std::string::npos) << too_long.error().message;
}

TEST(AutoUpdateItemRecord, VersionsAreTextsAndTheReasonIsLeftOutWhenNone) {
  auto item = item_from(
      parsed(R"({"ref":"ab/cd","name":"A mod","from":"latest","to":"nightly","reason":null})"));
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->from, "latest");
  EXPECT_EQ(item->to, "nightly");
  EXPECT_FALSE(item->reason);
  std::vector<json::Member> holder;
  AutoUpdateItem::to_json_value(holder, "items", {*item});
  EXPECT_EQ(json::to_compact(json::JsonValue(json::Object::in_given_order(holder))),
            R"({"items":[{"ref":"ab/cd","name":"A mod","from":"latest","to":"nightly"}]})");

  auto short_array = item_from(parsed(R"(["ab/cd","A mod","1.0.0","1.1.0"])"));
  ASSERT_TRUE(short_array);
  EXPECT_FALSE(short_array->reason);
  auto with_reason = item_from(parsed(R"(["ab/cd","A mod","1.0.0","1.1.0","offline: x"])"));
  ASSERT_TRUE(with_reason);
  EXPECT_EQ(with_reason->reason, "offline: x");
  holder.clear();
  AutoUpdateItem::to_json_value(holder, "items", {*with_reason});
  EXPECT_EQ(json::to_compact(holder.at(0).value),
            R"([{"ref":"ab/cd","name":"A mod","from":"1.0.0","to":"1.1.0","reason":"offline: x"}])");
  auto three = item_from(parsed(R"(["ab/cd","A mod","1.0.0"])"));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message, "invalid length 3, expected struct AutoUpdateItem with 5 elements");
}

TEST(AutoUpdateReportRecord, WrittenWithoutANoteItHasSevenMembersAndReadsBack) {
  AutoUpdateReport report;
  report.id = "run-1";
  report.install_id = "i1";
  report.at = platform::from_unix_millis(1741370400500);
  report.updated.push_back({*manifest::RefParts::from_text("ab/cd"), "A mod", "1.0.0", "1.1.0", std::nullopt});
  report.skipped.push_back({*manifest::RefParts::from_text("ef/gh"), "B", "2.0.0", "3.0.0", "this version was revoked"});
  report.available = 3;

  json::JsonValue value = report.to_value();
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.as_object()->size(), 7u);
  EXPECT_EQ(json::to_compact(value),
            R"({"id":"run-1","installId":"i1","at":"2025-03-07T18:00:00.500Z",)"
            R"("updated":[{"ref":"ab/cd","name":"A mod","from":"1.0.0","to":"1.1.0"}],"needsConsent":[],)"
            R"("skipped":[{"ref":"ef/gh","name":"B","from":"2.0.0","to":"3.0.0","reason":"this version was revoked"}],)"
            R"("available":3})");
  EXPECT_FALSE(value.find("postponed"));
  EXPECT_EQ(*value.find("at"), json::JsonValue("2025-03-07T18:00:00.500Z"));
  auto read = auto_update_report_from_json_value(value);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, report);

  report.postponed = "the game is running";
  value = report.to_value();
  EXPECT_EQ(value.as_object()->size(), 8u);
  EXPECT_EQ(auto_update_report_from_json_value(value).value(), report);

  auto missing = auto_update_report_from_json_value(
      parsed(R"({"id":"r","installId":"i","at":"2025-03-07T18:00:00Z","updated":[],"needsConsent":[],"available":0})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `skipped`");
  auto negative = auto_update_report_from_json_value(parsed(
      R"({"id":"r","installId":"i","at":"2025-03-07T18:00:00Z","updated":[],"needsConsent":[],"skipped":[],"available":-2})"));
  EXPECT_FALSE(negative);
}

TEST(AutoUpdateModeRecord, ReadsANameOrAnObjectWithTheNameAsItsOneMember) {
  struct Case {
    const char* text;
    std::optional<AutoUpdateMode> mode;
  };
  const std::vector<Case> cases{
      {R"("auto")", AutoUpdateMode::Auto},    {R"("notify")", AutoUpdateMode::Notify},
      {R"("off")", AutoUpdateMode::Off},      {R"({"off":null})", AutoUpdateMode::Off},
      {R"("Auto")", std::nullopt},            {R"("sometimes")", std::nullopt},
      {"2", std::nullopt},                    {R"({"off":1})", std::nullopt},
      {R"({"off":null,"auto":null})", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto mode = auto_update_mode_from_json_value(parsed(c.text));
    EXPECT_EQ(mode ? std::optional(*mode) : std::nullopt, c.mode) << c.text;
  }
  for (auto mode : {AutoUpdateMode::Auto, AutoUpdateMode::Notify, AutoUpdateMode::Off}) {
    EXPECT_EQ(auto_update_mode_from_json_value(auto_update_mode_to_json_value(mode)).value(), mode);
  }
  EXPECT_EQ(auto_update_mode_to_json_value(AutoUpdateMode::Off), json::JsonValue("off"));
}

TEST(UpdateSettingKeys, CarryTheInstallId) {
  EXPECT_EQ(update_candidates_key("i-1"), "updates.i-1");
  EXPECT_EQ(auto_update_checked_at_key("i-1"), "autoUpdates.checkedAt.i-1");
}

}  // namespace
}  // namespace qv::core_types
