#include <gtest/gtest.h>

#include "failing_repo.hpp"
#include "library_service_fixture.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "version_text.hpp"

namespace qv::core {
namespace {

using test::LibraryServiceTest;
using test::ref;
using test::time_at;

class ProfilesTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i2")));
    clock->time = time_at(15);
  }

  std::vector<std::string> names(const std::string& install_id) {
    std::vector<std::string> out;
    const auto profiles = repo->list_profiles(install_id).value();
    for (const auto& p : profiles) out.push_back(p.name);
    return out;
  }

  manifest::Dependency requires_loader(std::string name) {
    return manifest::Dependency{manifest::DependencyId::of_loader(std::move(name)),
                                *manifest::parse_version_range("*"), false};
  }
};

// ---- Create, rename, delete, switch

TEST_F(ProfilesTest, CreateNormalizesAndRefusesClashingNames) {
  auto made = create_profile(ports(), "i1", "  My   Profile ", std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "My Profile");
  EXPECT_EQ(made->id, "00000000000040008000000000000001");
  EXPECT_FALSE(made->is_active);
  EXPECT_EQ(made->created_at, time_at(15));
  EXPECT_EQ(stored_profile(made->id), *made);
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{LibraryChanged{"i1", made->id}}));

  struct Case {
    std::string install_id;
    std::string name;
    std::optional<std::string> copy_from;
    CoreError error;
  } failing[] = {
      {"i1", "MY PROFILE", std::nullopt, CoreError::conflict("A profile named \"MY PROFILE\" already exists.")},
      {"i1", " \t\n", std::nullopt, CoreError::validation("A profile needs a name.")},
      {"i1", std::string(65, 'x'), std::nullopt, CoreError::validation("Profile names can have at most 64 characters.")},
      {"i9", "New", std::nullopt, CoreError::not_found("Game install", "i9")},
      {"i2", "New", "p1", CoreError::not_found("Profile", "p1")},  // a profile of another install
  };
  for (const auto& c : failing) {
    auto r = create_profile(ports(), c.install_id, c.name, c.copy_from);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_EQ(events->events.size(), 1u);
  EXPECT_EQ(names("i1"), (std::vector<std::string>{"Default", "My Profile"}));

  // The same name is free in another install, whose first profile is active.
  auto other = create_profile(ports(), "i2", "MY PROFILE", std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->is_active);
  // 64 characters are allowed, counted as characters.
  std::string long_name;
  for (int i = 0; i < 64; ++i) long_name += "\xC3\xA9";
  EXPECT_TRUE(create_profile(ports(), "i2", long_name, std::nullopt));
}

TEST_F(ProfilesTest, CopyRenameSwitchAndDelete) {
  add("ab/cd", "v1", "1.0.0");
  ProfileEntry locked = entry_of("ab/cd", "v1");
  locked.locked = true;
  locked.options = {{"t", true}};
  auto p1 = stored_profile("p1");
  p1.entries = {locked};
  p1.description = "Mine";
  ASSERT_TRUE(repo->save_profile(p1));

  auto copy = create_profile(ports(), "i1", "Copy", "p1");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->entries, p1.entries);
  EXPECT_EQ(copy->description, "Mine");
  EXPECT_FALSE(copy->is_active);

  clock->time = time_at(16);
  auto renamed = rename_profile(ports(), copy->id, "COPY");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "COPY");
  EXPECT_EQ(renamed->updated_at, time_at(16));
  EXPECT_EQ(rename_profile(ports(), copy->id, "default").error(),
            CoreError::conflict("A profile named \"default\" already exists."));

  auto deleted_active = delete_profile(ports(), "p1");
  ASSERT_FALSE(deleted_active);
  EXPECT_EQ(deleted_active.error().message(), "The active profile can't be deleted. Switch to another profile first.");

  events->events.clear();
  auto switched = switch_profile(ports(), copy->id);
  ASSERT_TRUE(switched);
  EXPECT_TRUE(switched->is_active);
  EXPECT_FALSE(stored_profile("p1").is_active);
  EXPECT_EQ(stored_profile("p1").updated_at, p1.updated_at);  // no time stamp changes
  // Switching to the active profile stores nothing but still tells.
  ASSERT_TRUE(switch_profile(ports(), copy->id));
  ASSERT_TRUE(delete_profile(ports(), "p1"));
  EXPECT_FALSE(repo->get_profile("p1").value());
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{LibraryChanged{"i1", copy->id}, LibraryChanged{"i1", copy->id},
                                                    LibraryChanged{"i1", std::nullopt}}));
  for (auto r : {rename_profile(ports(), "p1", "x").error(), switch_profile(ports(), "p1").error(),
                 delete_profile(ports(), "p1").error()}) {
    EXPECT_EQ(r, CoreError::not_found("Profile", "p1"));
  }
  EXPECT_EQ(events->events.size(), 3u);
}

// ---- Entries

TEST_F(ProfilesTest, EnablingAddsTheHighestVersionAndKeepsLockedEntries) {
  add("ab/cd", "v12", "1.2.0");
  add("ab/cd", "v110", "1.10.0");
  add("ef/gh", "e1", "1.0.0");
  ProfileEntry locked = entry_of("ef/gh", "e1", false);
  locked.locked = true;
  set_entries({locked});

  ASSERT_TRUE(set_mods_enabled(ports(), "i1", {ref("ef/gh"), ref("ab/cd"), ref("ab/cd")}, true, std::nullopt));
  auto p = stored_profile("p1");
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[0], (ProfileEntry{ref("ef/gh"), "e1", {}, true, true}));
  EXPECT_EQ(p.entries[1], (ProfileEntry{ref("ab/cd"), "v110", {}, true, false}));
  EXPECT_EQ(p.updated_at, time_at(15));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{ModsChanged{"i1", {ref("ef/gh"), ref("ab/cd"), ref("ab/cd")}}}));

  // A mod without versions fails the whole call: the first change is not kept.
  auto r = set_mods_enabled(ports(), "i1", {ref("ab/cd"), ref("zz/yy")}, false, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("Mod", "zz/yy"));
  EXPECT_TRUE(stored_profile("p1").entries[1].enabled);
  // A profile of another install is not found.
  auto p2 = profile("p2", "i2");
  ASSERT_TRUE(repo->save_profile(p2));
  EXPECT_EQ(set_mods_enabled(ports(), "i1", {ref("ab/cd")}, false, "p2").error(), CoreError::not_found("Profile", "p2"));
  EXPECT_EQ(events->events.size(), 1u);

  // Disabling a mod the named profile lacks adds it disabled, at its highest version.
  add("ab/cd", "w1", "1.0.0", {}, "i2");
  add("ab/cd", "w2", "2.0.0", {}, "i2");
  ASSERT_TRUE(set_mods_enabled(ports(), "i2", {ref("ab/cd")}, false, "p2"));
  EXPECT_EQ(stored_profile("p2").entries, (std::vector<ProfileEntry>{ProfileEntry{ref("ab/cd"), "w2", {}, false, false}}));
  EXPECT_EQ(events->events.back(), CoreEvent(ModsChanged{"i2", {ref("ab/cd")}}));
}

TEST_F(ProfilesTest, OptionsAreCheckedAgainstTheEntrysVersion) {
  add("ab/cd", "v1", "1.0.0", [](StoredVersion& v) {
    v.manifest.options = {test::toggle_option("t"), test::choice_option("c", {"a", "b"})};
  });
  add("ab/cd", "v2", "2.0.0");  // a newer version without options
  set_entries({entry_of("ab/cd", "v1")});

  auto bad = set_mod_options(ports(), "i1", ref("ab/cd"),
                             {{"t", std::string("on")}, {"c", std::string("zz")}}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CoreError::validation("Invalid options for ab/cd: option `c` has no choice `zz`; "
                                               "option `t` expects true or false."));
  ASSERT_TRUE(set_mod_options(ports(), "i1", ref("ab/cd"), {{"t", true}, {"c", std::string("b")}}, std::nullopt));
  EXPECT_EQ(stored_profile("p1").entries[0].options, (manifest::OptionValues{{"c", std::string("b")}, {"t", true}}));
  ASSERT_TRUE(set_mod_options(ports(), "i1", ref("ab/cd"), {}, std::nullopt));
  EXPECT_TRUE(stored_profile("p1").entries[0].options.empty());
  EXPECT_EQ(events->events.size(), 2u);

  EXPECT_EQ(set_mod_options(ports(), "i1", ref("ef/gh"), {}, std::nullopt).error(),
            CoreError::not_found("Mod in profile", "ef/gh"));
  test::HidingRepo hiding(*repo, "v1");
  EXPECT_EQ(set_mod_options(ports_over(hiding), "i1", ref("ab/cd"), {}, std::nullopt).error(),
            CoreError::not_found("Installed version", "v1"));
  EXPECT_EQ(events->events.size(), 2u);
}

// ---- Share codes

TEST_F(ProfilesTest, ShareCodeOfAnEmptyProfileAndItsImport) {
  auto abc = create_profile(ports(), "i1", "abc", std::nullopt).value();
  auto code = encode_profile_code(ports(), abc.id);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, "qvp1.eyJ2IjoxLCJuYW1lIjoiYWJjIiwibW9kcyI6W119");

  auto imported = decode_profile_code(ports(), "i1", *code + "\n");
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->profile.name, "abc (2)");
  EXPECT_TRUE(imported->missing.empty());
  EXPECT_EQ(stored_profile(imported->profile.id), imported->profile);

  events->events.clear();
  const std::size_t before = names("i1").size();
  struct Case {
    std::string code;
    std::string message;
  } failing[] = {
      {"qvp1." + platform::base64url_encode(std::string_view(R"({"v":2,"name":"n","mods":[]})")),
       "This profile code was made by a newer version of Quorvel."},
      {"qvp1." + platform::base64url_encode(std::string_view(R"({"v":0,"name":"n","mods":[]})")),
       "This profile code was made by a newer version of Quorvel."},
      {"qvp1." + platform::base64url_encode(std::string_view(R"({"v":1.5,"name":"n","mods":[]})")),
       "This is not a valid profile code."},
      {"QVP1." + code->substr(5), "This is not a valid profile code."},
      {code->substr(0, 10) + " " + code->substr(10), "This is not a valid profile code."},
      {"qvp1." + platform::base64url_encode(std::string_view(R"({"v":1,"name":"  ","mods":[]})")),
       "A profile needs a name."},
  };
  for (const auto& c : failing) {
    auto r = decode_profile_code(ports(), "i1", c.code);
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error(), CoreError::validation(c.message)) << c.code;
  }
  EXPECT_EQ(names("i1").size(), before);
  EXPECT_TRUE(events->events.empty());
}

TEST_F(ProfilesTest, ShareCodeCarriesEntriesAndImportFiltersThem) {
  add("ab/cd", "v1", "1.2.0-beta.1+exp", [](StoredVersion& v) { v.manifest.options = {test::toggle_option("t")}; });
  add("ef/gh", "e1", "1.0.0");
  add("local/mine", "l1", "1.0.0");
  ProfileEntry cd = entry_of("ab/cd", "v1");
  cd.locked = true;
  cd.options = {{"t", true}};
  set_entries({cd, entry_of("ef/gh", "e1"), entry_of("local/mine", "l1", false)});
  test::HidingRepo hiding(*repo, "e1");
  auto code = encode_profile_code(ports_over(hiding), "p1").value();
  auto exported = decode_profile_code(code).value();
  ASSERT_EQ(exported.mods.size(), 2u);  // the entry whose version is gone is left out
  EXPECT_EQ(exported.mods[0], (ExportedEntry{ref("ab/cd"), ver("1.2.0-beta.1+exp"), true, true, {{"t", true}}}));
  EXPECT_EQ(exported.mods[1].ref, ref("local/mine"));
  // ... without a word: the code's text names that mod nowhere, and the import does not miss it.
  const auto raw = platform::base64url_decode(std::string_view(code).substr(5)).value();
  const std::string json_text(raw.begin(), raw.end());
  EXPECT_EQ(json_text.find("ef/gh"), std::string::npos) << json_text;
  EXPECT_EQ(json_text.find("leftOut"), std::string::npos) << json_text;
  auto brought = decode_profile_code(ports(), "i1", code);
  ASSERT_TRUE(brought) << brought.error().message();
  EXPECT_TRUE(brought->missing.empty());
  EXPECT_EQ(brought->profile.entries.size(), 2u);

  // A code naming unknown options, a missing version and a mod twice.
  const std::string json =
      R"({"v":1,"name":"Shared","description":null,"mods":[)"
      R"({"ref":"ab/cd","version":"1.2.0-beta.1+exp","options":{"t":true,"zz":true,"/x":"y"},"extra":1},)"
      R"(["ef/gh","9.0.0",false,false,{}],)"
      R"({"ref":"ab/cd","version":"1.2.0-beta.1+exp","enabled":false}]})";
  auto imported = decode_profile_code(ports(), "i1", "qvp1." + platform::base64url_encode(std::string_view(json)));
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->profile.entries,
            (std::vector<ProfileEntry>{ProfileEntry{ref("ab/cd"), "v1", {{"t", true}}, true, false}}));
  EXPECT_FALSE(imported->profile.description);
  ASSERT_EQ(imported->missing.size(), 1u);
  EXPECT_EQ(imported->missing[0].version, ver("9.0.0"));
  EXPECT_FALSE(imported->missing[0].enabled);
}

// ---- Profiles from wanted mods

TEST_F(ProfilesTest, WantedListNamesAreMadeUnique) {
  auto p1 = stored_profile("p1");
  p1.name = "Shared";
  ASSERT_TRUE(repo->save_profile(p1));
  ASSERT_TRUE(create_profile(ports(), "i1", "shared (2)", std::nullopt));
  auto made = create_profile_with_entries(ports(), "i1", " Shared ", std::nullopt, {});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->profile.name, "Shared (3)");

  const std::string base(64, 'n');
  ASSERT_TRUE(create_profile(ports(), "i2", base, std::nullopt));
  auto cut = create_profile_with_entries(ports(), "i2", base, "d", {});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->profile.name, std::string(60, 'n') + " (2)");
  EXPECT_EQ(cut->profile.description, "d");
  EXPECT_FALSE(cut->profile.is_active);
  // The base is cut by characters, not bytes: 64 of "é" (two bytes each) keep 60 of them whole.
  std::string accented;
  for (int i = 0; i < 64; ++i) accented += "\xC3\xA9";
  ASSERT_TRUE(create_profile(ports(), "i2", accented, std::nullopt));
  auto cut_accented = create_profile_with_entries(ports(), "i2", accented, std::nullopt, {});
  ASSERT_TRUE(cut_accented);
  EXPECT_EQ(cut_accented->profile.name, accented.substr(0, 120) + " (2)");
  EXPECT_EQ(create_profile_with_entries(ports(), "i9", "x", std::nullopt, {}).error(),
            CoreError::not_found("Game install", "i9"));
}

TEST_F(ProfilesTest, CompletingRequiredEntries) {
  add("ab/aa", "a1", "1.0.0", [](StoredVersion& v) { v.manifest.dependencies = {test::requires_mod("ab/bb", "^1")}; });
  add("ab/bb", "b1", "1.0.0", [](StoredVersion& v) { v.manifest.dependencies = {test::requires_mod("ab/cc", "*")}; });
  add("ab/cc", "c1", "1.0.0");
  add("ab/cc", "c2", "1.5.0");
  add("ab/cc", "c3", "2.0.0");
  std::vector<ProfileEntry> entries{entry_of("ab/aa", "a1")};
  ASSERT_TRUE(complete_required_entries(ports(), "i1", entries));
  EXPECT_EQ(entries, (std::vector<ProfileEntry>{entry_of("ab/cc", "c3"), entry_of("ab/bb", "b1"), entry_of("ab/aa", "a1")}));

  // The version the active profile uses wins over a higher one.
  set_entries({entry_of("ab/cc", "c1", false)});
  entries = {entry_of("ab/aa", "a1")};
  ASSERT_TRUE(complete_required_entries(ports(), "i1", entries));
  EXPECT_EQ(entries.front(), entry_of("ab/cc", "c1"));

  // A required mod already listed, even disabled, is not added again.
  entries = {entry_of("ab/bb", "b1", false), entry_of("ab/aa", "a1")};
  ASSERT_TRUE(complete_required_entries(ports(), "i1", entries));
  EXPECT_EQ(entries, (std::vector<ProfileEntry>{entry_of("ab/bb", "b1", false), entry_of("ab/aa", "a1")}));
}

TEST_F(ProfilesTest, CompletingLoaderCapabilities) {
  auto hook = manifest::DependencyId::of_loader("scripthook");
  add("ab/script", "s1", "1.0.0", [&](StoredVersion& v) { v.manifest.dependencies = {requires_loader("scripthook")}; });
  add("ab/hook-off", "h1", "1.0.0", [&](StoredVersion& v) { v.manifest.provides = {hook}; });
  add("cd/hook", "h2", "1.0.0", [&](StoredVersion& v) { v.manifest.provides = {hook}; });
  std::vector<ProfileEntry> entries{entry_of("ab/hook-off", "h1", false), entry_of("ab/script", "s1")};
  ASSERT_TRUE(complete_required_entries(ports(), "i1", entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], entry_of("cd/hook", "h2"));

  // Enabled, the listed provider satisfies it.
  entries = {entry_of("ab/hook-off", "h1"), entry_of("ab/script", "s1")};
  ASSERT_TRUE(complete_required_entries(ports(), "i1", entries));
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(ProfilesTest, CreatingFromWantedEntries) {
  add("ab/aa", "a1", "1.0.0", [](StoredVersion& v) {
    v.manifest.dependencies = {test::requires_mod("ab/bb", "*")};
    v.manifest.options = {test::choice_option("c", {"x", "y"})};
  });
  add("ab/bb", "b1", "1.0.0");
  std::vector<CollectionItem> items{
      {ref("ab/aa"), ver("1.0.0"), {{"c", std::string("y")}, {"nope", true}}, true},
      {ref("ab/aa"), ver("1.0.0"), {}, false},
      {ref("zz/yy"), ver("1.0.0"), {}, true},
      {ref("ab/bb"), ver("2.0.0"), {}, true},
  };
  auto made = create_profile_from_items(ports(), "i1", "From items", std::nullopt, items);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->profile.entries,
            (std::vector<ProfileEntry>{entry_of("ab/bb", "b1"),
                                       ProfileEntry{ref("ab/aa"), "a1", {{"c", std::string("y")}}, true, false}}));
  ASSERT_EQ(made->missing.size(), 2u);
  EXPECT_EQ(made->missing[0].ref, ref("zz/yy"));
  EXPECT_EQ(made->missing[1].version, ver("2.0.0"));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{LibraryChanged{"i1", made->profile.id}}));

  // Publishing leaves out local mods and entries whose version is gone.
  add("local/mine", "l1", "1.0.0");
  add("locals/mine", "l2", "1.0.0");
  set_entries({entry_of("local/mine", "l1"), entry_of("locals/mine", "l2", false), entry_of("ab/aa", "a1"),
               entry_of("ab/bb", "b1")});
  test::HidingRepo hiding(*repo, "a1");
  auto items_out = collect_publishable_entries(ports_over(hiding), "p1");
  ASSERT_TRUE(items_out);
  EXPECT_EQ(*items_out, (std::vector<CollectionItem>{{ref("locals/mine"), ver("1.0.0"), {}, false},
                                                     {ref("ab/bb"), ver("1.0.0"), {}, true}}));
  EXPECT_EQ(collect_publishable_entries(ports(), "p9").error(), CoreError::not_found("Profile", "p9"));
}

// ---- Mods installed later

TEST_F(ProfilesTest, AddingInstalledModsToAProfile) {
  add("ab/cd", "v1", "1.0.0");
  add("ab/cd", "v2", "2.0.0", [](StoredVersion& v) { v.manifest.options = {test::toggle_option("t")}; });
  add("ef/gh", "e1", "1.0.1");
  ProfileEntry existing = entry_of("ab/cd", "v1", false);
  existing.locked = true;
  existing.options = {{"old", true}};
  set_entries({existing});

  std::vector<MissingMod> wanted{
      {ref("ab/cd"), ver("2.0.0"), true, {}},
      {ref("ef/gh"), ver("1.0.0"), true, {}},
  };
  auto left = add_installed_to_profile(ports(), "p1", wanted);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<MissingMod>{wanted[1]});
  EXPECT_EQ(stored_profile("p1").entries,
            (std::vector<ProfileEntry>{ProfileEntry{ref("ab/cd"), "v2", {{"old", true}}, false, true}}));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{LibraryChanged{"i1", std::string("p1")}}));

  // Carried values replace the entry's, filtered by the manifest; a new mod joins at the end.
  add("ij/kl", "k1", "1.0.0");
  auto again = add_installed_to_profile(
      ports(), "p1",
      {{ref("ab/cd"), ver("2.0.0"), true, {{"t", true}, {"zz", true}}}, {ref("ij/kl"), ver("1.0.0"), false, {}}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(stored_profile("p1").entries,
            (std::vector<ProfileEntry>{ProfileEntry{ref("ab/cd"), "v2", {{"t", true}}, false, true},
                                       entry_of("ij/kl", "k1", false)}));

  // A failing save stores nothing and tells nothing.
  test::FailingRepo failing(*repo, 4);  // get_profile, list_versions, active profile, get_version
  events->events.clear();
  auto failed = add_installed_to_profile(ports_over(failing), "p1", {{ref("ef/gh"), ver("1.0.1"), true, {}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(stored_profile("p1").entries.size(), 2u);
  EXPECT_TRUE(events->events.empty());
  EXPECT_EQ(add_installed_to_profile(ports(), "p9", {}).error(), CoreError::not_found("Profile", "p9"));
}

}  // namespace
}  // namespace qv::core
