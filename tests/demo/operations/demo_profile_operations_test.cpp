// The demo's profiles: names, copies, deleting and switching, and codes exported and imported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/demo/demo_profile_code.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoOperationsTest;
using testing::LibraryChanged;

std::string repeat_text(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(DemoOperationsTest, ProfileNamesAreTrimmedLimitedAndUniqueIgnoringAsciiCase) {
  auto created = run(demo.profiles_create("  Weekend  ", std::nullopt)).value();
  EXPECT_EQ(created.name, "Weekend");
  EXPECT_FALSE(created.active);
  EXPECT_EQ(created.enabled_count, 0u);
  auto clash = run(demo.profiles_create("WEEKEND", std::nullopt));
  EXPECT_EQ(clash.error().code, ErrorCode::Conflict);
  EXPECT_EQ(clash.error().message, "A profile named \"WEEKEND\" already exists.");
  EXPECT_TRUE(run(demo.profiles_create("\u00c9t\u00e9", std::nullopt)));
  EXPECT_TRUE(run(demo.profiles_create("\u00e9t\u00e9", std::nullopt)));  // non-ASCII case differs: no clash

  struct Case {
    std::string name;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases{
      {std::string(60, 'a'), std::nullopt},
      {repeat_text("\u00e9", 60), std::nullopt},
      {std::string(61, 'b'), "Profile name can be at most 60 characters."},
      {" \t ", "Profile name can't be empty."},
  };
  for (const auto& c : cases) {
    auto answer = run(demo.profiles_create(c.name, std::nullopt));
    EXPECT_EQ(answer.has_value(), !c.message) << c.name;
    if (c.message && !answer) {
      EXPECT_EQ(answer.error().message, *c.message);
    }
  }
  // A case-only rename of the same profile is fine.
  auto renamed = run(demo.profiles_rename(created.id, "weekend")).value();
  EXPECT_EQ(renamed.name, "weekend");
  EXPECT_EQ(run(demo.profiles_rename("prof_none", "Default")).error().code, ErrorCode::Conflict);
}

TEST_F(DemoOperationsTest, CopiesDeletesAndSwitches) {
  std::vector<DemoProfileEntry> active_entries;
  change_state([&](DemoState& state) { active_entries = state.active_profile().entries; });
  auto copy = run(demo.profiles_create("Copy", "prof_default")).value();
  change_state([&](DemoState& state) { EXPECT_EQ(state.find_profile(copy.id)->entries, active_entries); });
  EXPECT_EQ(run(demo.profiles_create("Copy 2", "prof_none")).error().message, "Profile not found.");

  auto refused = run(demo.profiles_delete("prof_default"));
  EXPECT_EQ(refused.error().code, ErrorCode::Conflict);
  EXPECT_EQ(refused.error().message, "You can't delete the active profile. Switch to another one first.");
  const auto events = log->count<LibraryChanged>();
  auto switched = run(demo.profiles_switch(copy.id)).value();
  EXPECT_TRUE(switched.active);
  EXPECT_EQ(log->count<LibraryChanged>(), events + 1);
  EXPECT_TRUE(run(demo.profiles_delete("prof_default")));
  auto names = run(demo.profiles_list()).value();
  EXPECT_EQ(std::ranges::count(names, "prof_default", &backend::Profile::id), 0);

  change_state([](DemoState& state) { state.game_running = true; });
  EXPECT_EQ(run(demo.profiles_switch(copy.id)).error().code, ErrorCode::GameRunning);
}

TEST_F(DemoOperationsTest, ExportedCodesImportAsNewProfilesWithTheirMissingMods) {
  const auto r = library_refs(3);
  change_state([&](DemoState& state) {
    state.find_library_mod(r[2])->mod.source = backend::ModSource::Local;
    auto& entries = state.active_profile().entries;
    entries = {{r[0], {{"o", true}}, true, true}, {r[1], {}, false, false}, {r[2], {}, true, false}};
    state.active_profile().name = "Weekend";
  });
  auto code = run(demo.profiles_export("prof_default")).value();
  ASSERT_TRUE(code.starts_with("qv1."));
  // The mod made from a file stays behind: the code carries the catalogue's mods only.
  auto payload = decode_demo_profile_code(code).value();
  EXPECT_EQ(payload.entries, (std::vector<ProfileCodeEntry>{{r[0], library_mod(r[0]).mod.version, true},
                                                            {r[1], library_mod(r[1]).mod.version, false}}));

  // Imported elsewhere: the active profile lacks one mod and holds one the code doesn't name.
  change_state([&](DemoState& state) {
    auto& entries = state.active_profile().entries;
    entries = {{r[1], {{"p", false}}, true, false}, {r[2], {}, true, true}};
    state.profiles.push_back({"prof_w2", "weekend (2)", std::nullopt, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", {}});
  });
  auto imported = run(demo.profiles_import("  " + code + " \n"));
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->profile.name, "Weekend (3)");
  EXPECT_FALSE(imported->profile.active);
  ASSERT_EQ(imported->missing.size(), 1u);
  EXPECT_EQ(imported->missing[0].ref.to_string(), r[0]);
  EXPECT_TRUE(imported->missing[0].enabled);
  change_state([&](DemoState& state) {
    EXPECT_EQ(state.profiles.back().id, imported->profile.id);
    EXPECT_EQ(state.profiles.back().entries,
              (std::vector<DemoProfileEntry>{{r[1], {{"p", false}}, false, false}, {r[2], {}, false, false}}));
  });
  EXPECT_EQ(run(demo.profiles_import("qvp1.AAAA")).error().message, "That isn't a valid Quorvel profile code.");
}

TEST_F(DemoOperationsTest, EveryEntryOfAnImportedCodeTakesItsPlace) {
  const auto r = library_refs(2);
  change_state([&](DemoState& state) {
    state.active_profile().entries = {{r[0], {{"o", true}}, true, false}, {r[1], {}, true, false}};
  });
  // A code that names a mod twice: each of its entries becomes an entry, in the code's order.
  const std::string version = library_mod(r[0]).mod.version;
  const std::string code = encode_demo_profile_code(
      {"Twice", std::nullopt, {{r[0], version, true}, {r[0], version, false}, {"gone/mod", "1.0.0", true}}});
  auto imported = run(demo.profiles_import(code));
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_EQ(imported->missing.size(), 1u);
  EXPECT_EQ(imported->missing[0].ref.to_string(), "gone/mod");
  change_state([&](DemoState& state) {
    EXPECT_EQ(state.profiles.back().entries,
              (std::vector<DemoProfileEntry>{
                  {r[0], {{"o", true}}, true, false}, {r[0], {{"o", true}}, false, false}, {r[1], {}, false, false}}));
  });
}

}  // namespace
}  // namespace qv::demo
