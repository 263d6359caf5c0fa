#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/library_mod_detail.hpp"

namespace qv::backend {
namespace {

using test::Members;
using test::object_text;
using test::parsed;

Members detail_members() {
  Members members = test::required_mod_members();
  members.insert(members.end(),
                 {{"description", R"("Long text")"},
                  {"dependencies", R"([{"ref":"ef/gh","name":"Lib","range":">=1","relation":"required",)"
                                   R"("satisfied":false}])"},
                  {"changelog", R"([{"version":"1.2.0","date":"2025-03-07T16:00:00Z","notes":"Fixes"}])"},
                  {"options", R"([{"id":"hd","type":"toggle","label":"HD","choices":[],"value":true}])"},
                  {"filesCount", "3"},
                  {"stagingPath", R"("/staging/ab-cd")"}});
  return members;
}

std::string detail_text(std::string_view key = "", std::string_view value = "", std::string_view extra = "") {
  return object_text(detail_members(), key, value, extra);
}

TEST(LibraryModDetailRecord, ReadsFlatAndWritesTheLibraryModFirst) {
  auto detail = LibraryModDetail::deserialize(parsed(detail_text()));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->mod.ref, "ab/cd");
  EXPECT_EQ(detail->files_count, 3u);
  ASSERT_EQ(detail->dependencies.size(), 1u);
  EXPECT_FALSE(detail->dependencies[0].installed_version);
  EXPECT_FALSE(detail->hero_image_url || detail->notes || detail->profiles);

  auto text = write_mod_detail_answer(*detail);
  EXPECT_EQ(text.substr(text.find(R"("loadOrder")")),
            R"("loadOrder":3,"rollbackTo":null,"description":"Long text","heroImageUrl":null,)"
            R"("dependencies":[{"ref":"ef/gh","name":"Lib","range":">=1","relation":"required","satisfied":false,)"
            R"("installedVersion":null}],"changelog":[{"version":"1.2.0","date":"2025-03-07T16:00:00Z",)"
            R"("notes":"Fixes"}],"options":[{"id":"hd","type":"toggle","label":"HD","description":null,)"
            R"("choices":[],"value":true}],"filesCount":3,"stagingPath":"/staging/ab-cd","notes":null,"profiles":null})");

  detail->profiles = std::vector<ProfileRef>{};
  EXPECT_TRUE(write_mod_detail_answer(*detail).ends_with(R"("notes":null,"profiles":[]})"));
  detail->profiles->push_back({"7", "Main"});
  // The profiles are the detail's last member, and read back.
  EXPECT_TRUE(write_mod_detail_answer(*detail).ends_with(R"(,"profiles":[{"id":"7","name":"Main"}]})"));
  auto again = LibraryModDetail::deserialize(parsed(write_mod_detail_answer(*detail)));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *detail);
}

TEST(LibraryModDetailRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct LibraryModDetail"},
      {detail_text("description", "null"), "invalid type: null"},
      {detail_text("stagingPath", "null"), "invalid type: null"},
      {detail_text("filesCount", "3.0"), "invalid type: floating point `3.0`"},
      {detail_text("filesCount", "3.5"), "invalid type: floating point `3.5`"},
      {detail_text("filesCount", "4294967296"), "invalid value: integer `4294967296`"},
      {detail_text("filesCount", "-1"), "invalid value: integer `-1`"},
      {detail_text("dependencies", R"([{"ref":"a/b","name":"B","range":"*","relation":"conflicts","satisfied":true}])"),
       "unknown variant `conflicts`, expected one of `required`, `optional`, `incompatible`"},
      {detail_text("kind"), "missing field `kind`"},
      // A word given as an object holds null, in the detail's held copy of the mod too.
      {detail_text("source", R"({"local":{}})"), "invalid type: map"},
      {detail_text("source", R"({"local":true})"), "invalid type: boolean `true`"},
  };
  for (const auto& c : cases) {
    auto detail = LibraryModDetail::deserialize(parsed(c.text));
    ASSERT_FALSE(detail) << c.text;
    EXPECT_EQ(detail.error().message.substr(0, c.error.size()), c.error) << detail.error().message;
  }

  // Without "changelog" and "filesCount" and without the mod's "ref", the detail's own key is named.
  Members members = detail_members();
  std::erase_if(members, [](const auto& m) { return m.first == "changelog" || m.first == "filesCount" || m.first == "ref"; });
  auto detail = LibraryModDetail::deserialize(parsed(object_text(members)));
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().message, "missing field `changelog`");
}

TEST(LibraryModDetailRecord, FilesCountAtItsWidestReads) {
  auto detail = LibraryModDetail::deserialize(parsed(detail_text("filesCount", "4294967295", R"("unknown":{"x":1})")));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->files_count, 4294967295u);
}


// A core detail with every optional member absent but the update on offer.
core::LibraryModDetail core_detail() {
  using namespace std::chrono;
  core::LibraryModDetail detail;
  core::LibraryMod& mod = detail.mod;
  mod.ref = *manifest::RefParts::from_text("ab/cd");
  mod.source = core_types::ModSource::Platform;
  mod.name = "Night \"Lights\"";
  mod.summary = "Short";
  mod.categories = {manifest::Category::Vehicles, manifest::Category::Ui};
  mod.tags = {"Vehicles", "UI"};
  mod.kind = manifest::PackageKind::Script;
  mod.version = *platform::Version::parse("1.2.0");
  mod.version_id = "v-12";
  mod.enabled = true;
  mod.compat = core::CompatStatus::NeedsUpdate;
  mod.update_available = *platform::Version::parse("1.3.0");
  mod.has_code = true;
  mod.author = "Ann";
  mod.size_bytes = 5'000'000'000ull;
  mod.installed_at = platform::TimePoint(sys_days(2025y / 3 / 7) + 16h + 250ms);
  mod.updated_at = platform::TimePoint(sys_days(2025y / 3 / 8));
  mod.load_order = 2;
  detail.description = "Long text";
  detail.dependencies = {{"ef/gh", "Lib", ">=1", core::DependencyRelation::Optional, false, std::nullopt}};
  detail.changelog = {{*platform::Version::parse("1.2.0"), platform::TimePoint(sys_days(2025y / 3 / 7)), "Fixes"}};
  core::ModOption multi;
  multi.id = "m";
  multi.type = "multi";
  multi.label = "Multi";
  multi.choices = {{"a", "A", std::nullopt}, {"b", "B", "Second"}};
  multi.value = std::vector<std::string>{};
  detail.options = {multi};
  detail.files_count = 3;
  detail.staging_path = "/staging/ab-cd";
  return detail;
}

TEST(ModDetailReshape, TheCoresDetailReachesTheAnswerMemberForMember) {
  auto read = reshape_mod_detail(core_detail());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->mod.verified_creator || read->mod.scan_status || read->mod.update_policy || read->mod.rollback_to);
  ASSERT_EQ(read->dependencies.size(), 1u);
  EXPECT_FALSE(read->dependencies[0].installed_version);
  EXPECT_EQ(write_mod_detail_answer(*read),
            R"({"ref":"ab/cd","source":"platform","name":"Night \"Lights\"","summary":"Short","thumbnailUrl":null,)"
            R"("categories":["vehicles","ui"],"tags":["Vehicles","UI"],"kind":"script","version":"1.2.0",)"
            R"("versionId":"v-12","enabled":true,"compat":"needs_update","updateAvailable":"1.3.0","pinned":false,)"
            R"("hasCode":true,"author":"Ann","sizeBytes":5000000000,"installedAt":"2025-03-07T16:00:00.250Z",)"
            R"("updatedAt":"2025-03-08T00:00:00Z","loadOrder":2,"rollbackTo":null,"description":"Long text",)"
            R"("heroImageUrl":null,"dependencies":[{"ref":"ef/gh","name":"Lib","range":">=1","relation":"optional",)"
            R"("satisfied":false,"installedVersion":null}],"changelog":[{"version":"1.2.0",)"
            R"("date":"2025-03-07T00:00:00Z","notes":"Fixes"}],"options":[{"id":"m","type":"multi","label":"Multi",)"
            R"("description":null,"choices":[{"value":"a","label":"A","description":null},{"value":"b","label":"B",)"
            R"("description":"Second"}],"value":[]}],"filesCount":3,"stagingPath":"/staging/ab-cd","notes":null,)"
            R"("profiles":[]})");

  // Set, the optional members and the profile list cross too.
  core::LibraryModDetail full = core_detail();
  full.mod.verified_creator = false;
  full.mod.scan_status = manifest::ScanStatus::Flagged;
  full.mod.update_policy = core::UpdatePolicyChoice::Never;
  full.mod.rollback_to = *platform::Version::parse("1.1.0");
  full.dependencies[0].installed_version = "1.0.0";
  full.profiles = {{"p1", "Main"}};
  auto again = reshape_mod_detail(full);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->mod.verified_creator, false);
  EXPECT_EQ(again->mod.scan_status, ScanStatus::Flagged);
  EXPECT_EQ(again->mod.update_policy, UpdatePolicy(UpdatePolicy::Never));
  EXPECT_EQ(again->mod.rollback_to, "1.1.0");
  EXPECT_EQ(again->dependencies[0].installed_version, "1.0.0");
  EXPECT_EQ(again->profiles, (std::vector<ProfileRef>{{"p1", "Main"}}));
}

TEST(ModDetailReshape, ADetailTheRecordRefusesFailsWhole) {
  core::LibraryModDetail many_files = core_detail();
  many_files.files_count = 4294967296ull;
  core::LibraryModDetail far_down = core_detail();
  far_down.mod.load_order = 4294967296ull;
  core::LibraryModDetail odd_option = core_detail();
  odd_option.options[0].type = "Multi";
  for (const auto* detail : {&many_files, &far_down, &odd_option}) {
    auto read = reshape_mod_detail(*detail);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::Internal);
    EXPECT_TRUE(read.error().message.starts_with("unexpected data shape: ")) << read.error().message;
    EXPECT_FALSE(read.error().details);
  }
}

}  // namespace
}  // namespace qv::backend
