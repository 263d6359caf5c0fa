// The mods list as the UI receives it is the core's list written as JSON text and read back; made
// from the core's values directly, it must be that same record, value for value, and where the
// text would be refused, the same error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/library_answers.hpp"

namespace qv::backend {
namespace {

using namespace std::chrono;

platform::TimePoint at(int year, unsigned month, unsigned day, nanoseconds in_day) {
  return platform::TimePoint(sys_days(std::chrono::year(year) / month / day)) + in_day;
}

platform::Version version(std::string_view text) { return platform::Version::parse(text).value(); }

core::LibraryMod plain_mod() {
  core::LibraryMod mod;
  mod.ref = {"ab", "cd"};
  mod.source = core_types::ModSource::Platform;
  mod.name = "Better Roads";
  mod.summary = "Smoother asphalt";
  mod.categories = {manifest::Category::Vehicles, manifest::Category::Ui};
  mod.tags = {"Vehicles", "UI"};
  mod.kind = manifest::PackageKind::AssetPack;
  mod.version = version("1.2.0");
  mod.version_id = "v-12";
  mod.enabled = true;
  mod.compat = core::CompatStatus::Compatible;
  mod.author = "Ab";
  mod.size_bytes = 2048;
  mod.installed_at = at(2025, 3, 7, hours(16));
  mod.updated_at = at(2025, 3, 8, hours(16) + milliseconds(250));
  mod.load_order = 3;
  mod.update_policy = core::UpdatePolicyChoice::Notify;
  return mod;
}

struct Case {
  const char* name;
  std::function<void(core::ModsListResponse&)> change;
  bool refused = false;  // the text's reader refuses a value
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A list of a plain mod and the changed one.
core::ModsListResponse list_with(const std::function<void(core::LibraryMod&)>& change) {
  core::ModsListResponse list;
  list.items = {plain_mod(), plain_mod()};
  list.items[1].ref = {"ef", "gh"};
  list.items[1].load_order = 0;
  list.items[1].enabled = false;
  change(list.items[1]);
  list.counts = {2, 1, 1, 0};
  list.total = 7;
  return list;
}

auto mod_case(const char* name, std::function<void(core::LibraryMod&)> change, bool refused = false) {
  return Case{name, [change](core::ModsListResponse& list) { list = list_with(change); }, refused};
}

// A list long enough to be made and written in many runs, each mod its own, the one at `at`
// changed.
auto long_case(const char* name, std::size_t at, std::function<void(core::LibraryMod&)> change, bool refused = false) {
  return Case{name,
              [at, change](core::ModsListResponse& list) {
                constexpr std::size_t kCount = 1'300;
                list.items.clear();
                for (std::size_t i = 0; i < kCount; ++i) {
                  core::LibraryMod mod = plain_mod();
                  mod.ref = {"owner" + std::to_string(i % 7), "mod-" + std::to_string(i)};
                  mod.name = "Mod " + std::to_string(i);
                  mod.load_order = i % 3 == 0 ? 0 : i;
                  mod.enabled = i % 2 == 0;
                  mod.size_bytes = i * 1'000;
                  if (i % 5 == 0) mod.update_available = version("9." + std::to_string(i) + ".0");
                  if (i == at) change(mod);
                  list.items.push_back(std::move(mod));
                }
                list.counts = {kCount, kCount / 2, kCount / 2, kCount / 5};
                list.total = kCount;
              },
              refused};
}

std::vector<Case> cases() {
  std::vector<Case> out = {
      mod_case("plain", [](core::LibraryMod&) {}),
      mod_case("local_source", [](core::LibraryMod& m) { m.source = core_types::ModSource::Local; }),
      mod_case("every_optional_value_set",
               [](core::LibraryMod& m) {
                 m.thumbnail_url = "https://cdn.example/t.png";
                 m.update_available = version("2.0.0-beta.1+build.5");
                 m.rollback_to = version("0.9.1");
                 m.verified_creator = true;
                 m.scan_status = manifest::ScanStatus::Clean;
                 m.pinned = true;
                 m.has_code = true;
               }),
      mod_case("verified_creator_false", [](core::LibraryMod& m) { m.verified_creator = false; }),
      mod_case("no_update_policy", [](core::LibraryMod& m) { m.update_policy.reset(); }),
      mod_case("no_categories_nor_tags_and_empty_texts",
               [](core::LibraryMod& m) {
                 m.categories.clear();
                 m.tags.clear();
                 m.name.clear();
                 m.summary.clear();
                 m.author.clear();
                 m.version_id.clear();
                 m.thumbnail_url = "";
               }),
      mod_case("texts_the_writer_escapes",
               [](core::LibraryMod& m) {
                 m.name = "Quote \" backslash \\ slash / tab \t line\nfeed";
                 static constexpr char kControls[] = "nul \0 bell \x07 escape \x1b delete \x7f";
                 m.summary = std::string(kControls, sizeof kControls - 1);
                 m.author = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97 \xef\xbf\xbf \xf4\x8f\xbf\xbf";
                 m.tags = {"\r\f\b", "\xe4\xb8\xad"};
               }),
      mod_case("time_stamps_of_every_precision",
               [](core::LibraryMod& m) {
                 m.installed_at = at(2024, 2, 29, hours(23) + minutes(59) + seconds(59) + microseconds(1));
                 m.updated_at = at(1969, 12, 31, nanoseconds(1));
               }),
      mod_case("time_stamps_far_off",
               [](core::LibraryMod& m) {
                 m.installed_at = at(1, 1, 1, nanoseconds(0));
                 m.updated_at = at(2262, 4, 11, nanoseconds(999999999));
               }),
      mod_case("largest_numbers_that_fit",
               [](core::LibraryMod& m) {
                 m.load_order = 4294967295;
                 m.size_bytes = UINT64_MAX;
               }),
      {"largest_counts_that_fit",
       [](core::ModsListResponse& list) {
         list = list_with([](core::LibraryMod&) {});
         list.counts = {4294967295, 4294967295, 0, 4294967295};
         list.total = 4294967295;
       }},
      {"no_items",
       [](core::ModsListResponse& list) {
         list = {};
         list.total = 3;
       }},
      mod_case("load_order_too_large", [](core::LibraryMod& m) { m.load_order = 4294967296; }, true),
      {"count_too_large",
       [](core::ModsListResponse& list) {
         list = list_with([](core::LibraryMod&) {});
         list.counts.updates = 4294967296;
       },
       true},
      {"total_too_large",
       [](core::ModsListResponse& list) {
         list = list_with([](core::LibraryMod&) {});
         list.total = UINT64_MAX;
       },
       true},
      mod_case("name_not_utf8", [](core::LibraryMod& m) { m.name = "Roads \xff"; }, true),
      mod_case("owner_overlong", [](core::LibraryMod& m) { m.ref.owner = "a\xc0\x80"; }, true),
      mod_case("slug_lone_continuation", [](core::LibraryMod& m) { m.ref.slug = "\x80gh"; }, true),
      mod_case("summary_surrogate", [](core::LibraryMod& m) { m.summary = "\xed\xa0\x80"; }, true),
      mod_case("author_cut_short", [](core::LibraryMod& m) { m.author = "\xe2\x82"; }, true),
      mod_case("tag_past_the_last_code_point", [](core::LibraryMod& m) { m.tags = {"ok", "\xf4\x90\x80\x80"}; }, true),
      mod_case("thumbnail_not_utf8", [](core::LibraryMod& m) { m.thumbnail_url = "\xfe"; }, true),
      mod_case("version_id_not_utf8", [](core::LibraryMod& m) { m.version_id = "v\xc1\xbf"; }, true),
      long_case("long_list", 0, [](core::LibraryMod&) {}),
      long_case("long_list_first_refused", 0, [](core::LibraryMod& m) { m.name = "Roads \xff"; }, true),
      long_case("long_list_one_refused_late", 1'100, [](core::LibraryMod& m) { m.author = "\xe2\x82"; }, true),
      long_case("long_list_last_refused", 1'299, [](core::LibraryMod& m) { m.load_order = UINT64_MAX; }, true),
  };
  for (std::size_t k = 0; k < manifest::kPackageKindNames.size(); ++k) {
    out.push_back(mod_case("kind", [k](core::LibraryMod& m) { m.kind = static_cast<manifest::PackageKind>(k); }));
  }
  for (auto compat : {core::CompatStatus::Compatible, core::CompatStatus::NeedsUpdate, core::CompatStatus::Incompatible,
                      core::CompatStatus::Unknown}) {
    out.push_back(mod_case("compat", [compat](core::LibraryMod& m) { m.compat = compat; }));
  }
  for (auto scan : {manifest::ScanStatus::Clean, manifest::ScanStatus::Pending, manifest::ScanStatus::Flagged}) {
    out.push_back(mod_case("scan_status", [scan](core::LibraryMod& m) { m.scan_status = scan; }));
  }
  for (auto policy : {core::UpdatePolicyChoice::Auto, core::UpdatePolicyChoice::Notify, core::UpdatePolicyChoice::Never}) {
    out.push_back(mod_case("update_policy", [policy](core::LibraryMod& m) { m.update_policy = policy; }));
  }
  return out;
}

class ModsListReshape : public ::testing::TestWithParam<Case> {};

TEST_P(ModsListReshape, GivesWhatTheListsTextReadsBackAs) {
  core::ModsListResponse list;
  GetParam().change(list);
  const auto through_text = reshape_mods_list_through_text(list);
  const auto reshaped = reshape_mods_list(list);
  ASSERT_EQ(reshaped.has_value(), through_text.has_value());
  if (GetParam().refused) {
    ASSERT_FALSE(through_text);
    EXPECT_EQ(through_text.error().code, ErrorCode::Internal);
    EXPECT_TRUE(through_text.error().message.starts_with("unexpected data shape: ")) << through_text.error().message;
    EXPECT_EQ(reshaped.error(), through_text.error());
    return;
  }
  ASSERT_TRUE(through_text) << through_text.error().message;
  EXPECT_EQ(*reshaped, *through_text);
  // And so the answer's text.
  EXPECT_EQ(write_mods_list_answer(*reshaped), write_mods_list_answer(*through_text));
}

INSTANTIATE_TEST_SUITE_P(Lists, ModsListReshape, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace qv::backend
