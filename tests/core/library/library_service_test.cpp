#include <atomic>
#include <algorithm>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "failing_repo.hpp"
#include "library_service_fixture.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "version_text.hpp"

namespace qv::core {
namespace {

using manifest::Category;
using manifest::PackageKind;
using test::LibraryServiceTest;
using test::Query;
using test::ref;
using test::time_at;

std::vector<std::string> refs_of(const ModsListResponse& r) {
  std::vector<std::string> out;
  for (const auto& m : r.items) out.push_back(m.ref.to_string());
  return out;
}

// ---- Install context

TEST_F(LibraryServiceTest, ContextOrdersVersionsAndReadsTheNewestWithoutAnEntry) {
  add("ab/cd", "v110", "1.10.0");
  add("ab/cd", "v19", "1.9.0");
  add("ab/cd", "vbeta", "1.10.0-beta.1");
  add("ab/cd", "vbuild", "1.10.0+b.2");
  add("ab/cd", "gone", "0.1.0");
  add("ef/gh", "e1", "1.0.0");
  set_entries({entry_of("ab/cd", "gone"), entry_of("ef/gh", "e1", false)});
  test::HidingRepo hiding(*repo, "gone");
  auto ctx = load_install_context(hiding, "i1", gsd->view);
  ASSERT_TRUE(ctx) << ctx.error().message();
  std::vector<std::string> order;
  for (const auto& v : ctx->versions.at(ref("ab/cd"))) order.push_back(v.version.to_string());
  EXPECT_EQ(order, (std::vector<std::string>{"1.9.0", "1.10.0-beta.1", "1.10.0", "1.10.0+b.2"}));
  EXPECT_EQ(version_for_entry(ctx->versions, ref("ab/cd"), nullptr)->id, "vbuild");
  // An entry naming a version that is gone reads the newest, but is never an enabled version.
  EXPECT_EQ(version_for_entry(ctx->versions, ref("ab/cd"), &ctx->profile.entries[0])->id, "vbuild");
  EXPECT_TRUE(enabled_profile_versions(*ctx).empty());
  EXPECT_EQ(version_for_entry(ctx->versions, ref("zz/yy"), nullptr), nullptr);

  // Keys compare by owner then slug, byte by byte: upper case first.
  InstalledVersions keys;
  keys[manifest::RefParts{"abc", "x"}];
  keys[manifest::RefParts{"Abc", "x"}];
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.begin()->first.owner, "Abc");
}

TEST_F(LibraryServiceTest, ContextFailuresAndAnEmptyInstall) {
  auto missing = load_install_context(*repo, "nope", gsd->view);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Game install `nope` was not found.");
  ASSERT_TRUE(repo->save_install(install("i2")));
  auto no_profile = load_install_context(*repo, "i2", gsd->view);
  ASSERT_FALSE(no_profile);
  EXPECT_EQ(no_profile.error(), CoreError::not_found("Active profile of install", "i2"));
  auto empty = load_install_context(*repo, "i1", gsd->view);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->mods.empty());
  EXPECT_TRUE(empty->versions.empty());
  EXPECT_EQ(empty->profile.id, "p1");
}

TEST_F(LibraryServiceTest, StoredUpdateCandidates) {
  const std::string one =
      R"({"ref":"ab/cd","from":"1.0.0","to":"1.1.0","versionId":"x1","compatible":true,"sizeBytes":5,"publishedAt":"2025-03-07T10:00:00Z"})";
  const std::string later =
      R"({"ref":"ab/cd","from":"1.0.0","to":"1.2.0","versionId":"x2","compatible":true,"sizeBytes":5,"publishedAt":"2025-03-07T10:00:00Z"})";
  const std::string array_form =
      R"(["ef/gh","1.0.0","2.0.0","y",null,false,[{"ref":"ab/cd","range":"^1"}],7,"2025-03-07T10:00:00Z"])";
  const std::string no_id =
      R"({"ref":"ef/gh","from":"1.0.0","to":"1.1.0","compatible":true,"sizeBytes":5,"publishedAt":"2025-03-07T10:00:00Z"})";
  struct Case {
    std::string stored;
    std::vector<std::string> offered;  // "ref to" in key order
  } cases[] = {
      {"[" + one + "," + array_form + "," + later + "]", {"ab/cd 1.2.0", "ef/gh 2.0.0"}},
      {one, {}},
      {"[" + one + "," + no_id + "]", {}},
      {"[]", {}},
  };
  for (const auto& c : cases) {
    store_setting("updates.i1", c.stored);
    auto install = repo->get_install("i1").value().value();
    auto updates = load_update_candidates(*repo, install);
    ASSERT_TRUE(updates) << c.stored;
    std::vector<std::string> offered;
    for (const auto& [key, candidate] : *updates) offered.push_back(key.to_string() + " " + candidate.to.to_string());
    EXPECT_EQ(offered, c.offered) << c.stored;
  }
  store_setting("updates.i1", "[" + array_form + "]");
  auto updates = load_update_candidates(*repo, repo->get_install("i1").value().value()).value();
  EXPECT_FALSE(updates.at(ref("ef/gh")).changelog_excerpt);
  EXPECT_EQ(updates.at(ref("ef/gh")).requires_deps.size(), 1u);
}

// ---- Mod list

class ModListTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    add("ab/neon-hud", "n1", "1.0.0", [](StoredVersion& v) {
      v.manifest.name = "Neon Nights HUD";
      v.manifest.categories = {Category::Ui};
      v.installed_at = time_at(10);
    });
    add("ab/neon-car", "c1", "1.0.0", [](StoredVersion& v) {
      v.manifest.name = "Neon car";
      v.manifest.categories = {Category::Visuals, Category::Vehicles};
      v.installed_at = time_at(11);
      v.size = 500;
    });
    add("cd/tool", "t1", "1.5.0", [](StoredVersion& v) {
      v.manifest.name = "a tool";
      v.manifest.kind = PackageKind::Script;
      v.installed_at = time_at(9);
    });
    add("cd/tool", "t2", "2.0.0", [](StoredVersion& v) {
      v.manifest.name = "a tool";
      v.manifest.kind = PackageKind::Script;
      v.installed_at = time_at(9);
      v.remote_meta = RemoteMeta{};
      v.remote_meta->has_code = false;
      v.remote_meta->author = "Remote author";
      v.remote_meta->published_at = time_at(13);
    });
    add("ef/launch", "l1", "1.0.0", [](StoredVersion& v) {
      v.manifest.name = "Launcher";
      v.manifest.kind = PackageKind::Launcher;
      v.installed_at = time_at(8);
    });
    set_entries({entry_of("cd/tool", "t2"), entry_of("ab/neon-hud", "n1", false)});
  }

  ModsListResponse list(ModsQuery q, LibraryService* through = nullptr) {
    LibraryService own = service();
    auto r = (through ? through : &own)->list_library_mods("i1", q);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : ModsListResponse{};
  }
};

TEST_F(ModListTest, BuildsEachModFromItsCurrentVersion) {
  auto r = list({});
  ASSERT_EQ(r.items.size(), 4u);
  const LibraryMod& tool = *std::find_if(r.items.begin(), r.items.end(),
                                         [](const LibraryMod& m) { return m.ref == ref("cd/tool"); });
  EXPECT_EQ(tool.version, ver("2.0.0"));
  EXPECT_EQ(tool.rollback_to, ver("1.5.0"));
  EXPECT_TRUE(tool.has_code);  // a script, whatever the web service says
  EXPECT_EQ(tool.author, "Remote author");
  EXPECT_EQ(tool.updated_at, time_at(13));
  EXPECT_EQ(tool.load_order, 1u);
  EXPECT_TRUE(tool.enabled);
  EXPECT_EQ(tool.update_policy, UpdatePolicyChoice::Notify);
  EXPECT_EQ(tool.compat, CompatStatus::Unknown);  // no identified build
  const LibraryMod& car = *std::find_if(r.items.begin(), r.items.end(),
                                        [](const LibraryMod& m) { return m.ref == ref("ab/neon-car"); });
  EXPECT_EQ(car.load_order, 0u);
  EXPECT_FALSE(car.enabled);
  EXPECT_EQ(car.tags, (std::vector<std::string>{"Visuals", "Vehicles"}));
  EXPECT_FALSE(car.rollback_to);
  EXPECT_FALSE(car.verified_creator);

  // With the older version named by the entry there is nothing to roll back to.
  set_entries({entry_of("cd/tool", "t1")});
  auto older = list({});
  auto it = std::find_if(older.items.begin(), older.items.end(), [](const LibraryMod& m) { return m.ref == ref("cd/tool"); });
  EXPECT_EQ(it->version, ver("1.5.0"));
  EXPECT_FALSE(it->rollback_to);
}

TEST_F(ModListTest, QueryFilters) {
  struct Case {
    ModsQuery query;
    std::vector<std::string> refs;  // sorted by "name"
  } cases[] = {
      {Query().text(" neon   HUD ").sort(ModSort::Name), {"ab/neon-hud"}},
      {Query().text("ui neon").sort(ModSort::Name), {"ab/neon-hud"}},  // name and tag
      {Query().text(" \t ").sort(ModSort::Name), {"cd/tool", "ef/launch", "ab/neon-car", "ab/neon-hud"}},
      {Query().text("NEON").sort(ModSort::Name), {"ab/neon-car", "ab/neon-hud"}},
      {Query().category("Visuals").sort(ModSort::Name), {"ab/neon-car"}},
      {Query().category("ALL").sort(ModSort::Name), {}},
      {Query().category("all").sort(ModSort::Name), {"cd/tool", "ef/launch", "ab/neon-car", "ab/neon-hud"}},
      {Query().scope(ModScope::ModLoaders).sort(ModSort::Name), {"ef/launch"}},
      {Query().scope(ModScope::Mods).status(ModStatusFilter::Disabled).sort(ModSort::Name),
       {"ab/neon-car", "ab/neon-hud"}},
      {Query().status(ModStatusFilter::Enabled), {"cd/tool"}},
      {Query().sort(ModSort::Installed), {"ab/neon-car", "ab/neon-hud", "cd/tool", "ef/launch"}},
      // Ties (10 bytes each; no place in the profile) fall back to the lower-cased name.
      {Query().sort(ModSort::Size), {"ab/neon-car", "cd/tool", "ef/launch", "ab/neon-hud"}},
      {Query().sort(ModSort::LoadOrder), {"cd/tool", "ab/neon-hud", "ef/launch", "ab/neon-car"}},
      {{}, {"cd/tool", "ab/neon-car", "ab/neon-hud", "ef/launch"}},
  };
  LibraryService shared = service();
  for (const auto& c : cases) EXPECT_EQ(refs_of(list(c.query, &shared)), c.refs) << c.query.q.value_or("-");
}

TEST_F(ModListTest, CountsTotalsAndUpdates) {
  store_setting("updates.i1",
                R"([{"ref":"ab/neon-car","from":"1.0.0","to":"1.1.0","versionId":"x","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"},)"
                R"({"ref":"cd/tool","from":"2.0.0","to":"1.9.0","versionId":"y","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"}])");
  auto r = list(Query().status(ModStatusFilter::Updates).sort(ModSort::LoadOrder));
  EXPECT_EQ(refs_of(r), std::vector<std::string>{"ab/neon-car"});
  EXPECT_EQ(r.items[0].update_available, ver("1.1.0"));
  EXPECT_EQ(r.counts, (ModCounts{4, 1, 3, 1}));
  // Without a scope the total is the active profile's entries (two), not the installed mods.
  EXPECT_EQ(r.total, 2u);
  EXPECT_EQ(list(Query().status(ModStatusFilter::Disabled)).total, 2u);
  EXPECT_EQ(list(Query().scope(ModScope::Mods)).total, 3u);
  EXPECT_EQ(list(Query().scope(ModScope::ModLoaders)).total, 1u);

  // A pinned mod offers no update and reads "never".
  pin("ab/neon-car", "1.0.0");
  auto after = list(Query().text("car"));
  ASSERT_EQ(after.items.size(), 1u);
  EXPECT_FALSE(after.items[0].update_available);
  EXPECT_TRUE(after.items[0].pinned);
  EXPECT_EQ(after.items[0].update_policy, UpdatePolicyChoice::Never);
  EXPECT_EQ(after.counts.updates, 0u);
}

TEST_F(ModListTest, WrittenWithTheKeysTheInterfaceReads) {
  pin("cd/tool", "2.0.0");
  auto r = list(Query().text("tool"));
  std::string text;
  write_mods_list_json(r, text);
  EXPECT_EQ(text,
            R"({"items":[{"ref":"cd/tool","source":"platform","name":"a tool","summary":"","thumbnailUrl":null,)"
            R"("categories":[],"tags":[],"kind":"script","version":"2.0.0","versionId":"t2","enabled":true,)"
            R"("compat":"unknown","updateAvailable":null,"pinned":true,"hasCode":true,"author":"Remote author",)"
            R"("sizeBytes":10,"installedAt":"2025-03-07T09:00:00Z","updatedAt":"2025-03-07T13:00:00Z","loadOrder":1,)"
            R"("updatePolicy":"never","rollbackTo":"1.5.0"}],"counts":{"all":1,"enabled":1,"disabled":0,"updates":0},)"
            R"("total":2})");
}

TEST_F(ModListTest, CachedUntilTheLibraryChangesThroughAnyCopy) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  test::FailingRepo counting(*repo, calls, -1);
  LibraryService first(ports_with(std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), &counting)));
  LibraryService copy = first;
  auto a = first.list_library_mods("i1", {}).value();
  const int after_first = *calls;
  auto b = copy.list_library_mods("i1", Query().sort(ModSort::Name)).value();
  EXPECT_EQ(*calls - after_first, 1);  // the change token only
  auto c = first.list_library_mods("i1", {}).value();
  EXPECT_EQ(a, c);

  // A change made through another service (and another ports record) is seen at once.
  LibraryService other = service();
  ASSERT_TRUE(other.set_update_policy("i1", ref("ab/neon-car"), UpdatePolicyChoice::Auto));
  auto d = copy.list_library_mods("i1", Query().text("car")).value();
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].update_policy, UpdatePolicyChoice::Auto);

  // Another install, or a changed definition, rebuilds too.
  EXPECT_FALSE(first.list_library_mods("nope", {}));
  gsd::model::Gsd changed = gsd->view;
  changed.revision = 9;
  use_definition(changed);
  const int before = *calls;
  EXPECT_TRUE(first.list_library_mods("i1", {}));
  EXPECT_GT(*calls - before, 1);
}

// After each kind of change the list is built again, keeping the items whose sources did not
// change: it answers what a service that has built nothing answers.
TEST_F(ModListTest, AfterEachChangeTheRebuiltListAnswersAsAFreshOne) {
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"an_entry_enabled", [this] { set_entries({entry_of("cd/tool", "t2"), entry_of("ab/neon-hud", "n1", true)}); }},
      {"entries_reordered", [this] { set_entries({entry_of("ab/neon-hud", "n1"), entry_of("cd/tool", "t2")}); }},
      {"an_entry_naming_an_older_version",
       [this] { set_entries({entry_of("ab/neon-hud", "n1"), entry_of("cd/tool", "t1")}); }},
      {"an_entry_added",
       [this] { set_entries({entry_of("ab/neon-hud", "n1"), entry_of("cd/tool", "t1"), entry_of("ab/neon-car", "c1", false)}); }},
      {"a_newer_version_installed",
       [this] { add("ef/launch", "l2", "2.0.0", [](StoredVersion& v) { v.manifest.name = "Launcher 2"; }); }},
      {"a_mod_pinned", [this] { pin("ab/neon-hud", "1.0.0"); }},
      {"an_update_offered",
       [this] {
         store_setting("updates.i1", R"([{"ref":"ef/launch","from":"2.0.0","to":"3.0.0","versionId":"x1",)"
                                     R"("compatible":true,"sizeBytes":5,"publishedAt":"2025-03-07T10:00:00Z"}])");
       }},
      {"catalogue_data_stored",
       [this] {
         RemoteMeta meta;
         meta.author = "Catalogue author";
         meta.verified_creator = true;
         ASSERT_TRUE(repo->set_remote_meta("i1", "n1", meta));
       }},
      {"an_entry_removed", [this] { set_entries({entry_of("cd/tool", "t1")}); }},
  };
  LibraryService kept = service();
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    const auto before = kept.list_library_mods("i1", {});  // built before the change
    ASSERT_TRUE(before);
    change.apply();
    const auto fresh = list({});
    EXPECT_NE(fresh, *before) << "the change changed nothing";
    for (ModsQuery q : {ModsQuery{}, Query().sort(ModSort::LoadOrder).m}) EXPECT_EQ(list(q, &kept), list(q));
  }
}

// A library long enough that its items are built in many runs: each item where the mods' order
// puts it and as its own sources make it, a mod without a version left out, and after a change
// the rebuilt list answers as a fresh one.
TEST_F(ModListTest, ManyModsAnswerInTheirOrderEachFromItsOwnSources) {
  constexpr int kMods = 300;
  std::vector<ProfileEntry> entries;
  for (int i = 0; i < kMods; ++i) {
    const std::string reference = fmt::format("m{}/mod-{:03}", i % 4, i);
    add(reference, fmt::format("x{:03}", i), fmt::format("1.{}.0", i), [i](StoredVersion& v) {
      v.manifest.name = fmt::format("Many {:03}", i);
      v.size = static_cast<std::uint64_t>(i);
    });
    if (i % 3 == 0) add(reference, fmt::format("y{:03}", i), "0.1.0");
    if (i % 2 == 0) entries.push_back(entry_of(reference, fmt::format("x{:03}", i), i % 4 == 0));
  }
  ASSERT_TRUE(repo->save_mod(mod("i1", "m9/no-version")));
  set_entries(entries);
  LibraryService kept = service();
  auto r = list(Query().text("many").sort(ModSort::Name), &kept);
  ASSERT_EQ(r.items.size(), static_cast<std::size_t>(kMods));
  for (int i = 0; i < kMods; ++i) {
    SCOPED_TRACE(i);
    const LibraryMod& item = r.items[static_cast<std::size_t>(i)];
    EXPECT_EQ(item.ref.to_string(), fmt::format("m{}/mod-{:03}", i % 4, i));
    EXPECT_EQ(item.version, ver(fmt::format("1.{}.0", i)));
    EXPECT_EQ(item.rollback_to, i % 3 == 0 ? std::optional(ver("0.1.0")) : std::nullopt);
    EXPECT_EQ(item.size_bytes, static_cast<std::uint64_t>(i));
    EXPECT_EQ(item.load_order, i % 2 == 0 ? static_cast<std::uint64_t>(i / 2 + 1) : 0U);
    EXPECT_EQ(item.enabled, i % 4 == 0);
  }
  EXPECT_EQ(r.counts, (ModCounts{kMods, kMods / 4, kMods - kMods / 4, 0}));
  for (ModsQuery q : {ModsQuery{}, Query().sort(ModSort::LoadOrder).m}) EXPECT_EQ(list(q, &kept), list(q));

  pin("m1/mod-121", "1.121.0");
  set_entries(std::vector<ProfileEntry>(entries.rbegin(), entries.rend()));
  for (ModsQuery q : {ModsQuery{}, Query().sort(ModSort::LoadOrder).m}) EXPECT_EQ(list(q, &kept), list(q));
}

TEST_F(ModListTest, InsideATransactionNothingIsCached) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    test::FailingRepo counting(tx, calls, -1);
    LibraryService inside(ports_over(counting));
    EXPECT_EQ(inside.list_library_mods("i1", {}).value().items.size(), 4u);
    const int first = *calls;
    EXPECT_EQ(inside.list_library_mods("i1", {}).value().items.size(), 4u);
    EXPECT_EQ(*calls, 2 * first);  // built again: the transaction gives no change token
    return {};
  }));
}

TEST_F(ModListTest, FailuresLeaveTheCacheAlone) {
  gsd->failure = CoreError::not_found("game support definition", "gta6");
  auto r = service().list_library_mods("i1", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), *gsd->failure);
  EXPECT_EQ(gsd->asked_game, "gta6");
}

// ---- Detail and status

class DetailTest : public LibraryServiceTest {};

TEST_F(DetailTest, DependenciesOptionsChangelogAndProfiles) {
  add("ab/base", "b1", "1.0.0", [](StoredVersion& v) { v.manifest.name = "Base pack"; });
  add("ab/main", "m1", "1.0.0", [](StoredVersion& v) {
    v.remote_meta = RemoteMeta{};
    v.remote_meta->changelog = "first";
    v.remote_meta->published_at = time_at(5);
  });
  add("ab/main", "m2", "2.0.0", [](StoredVersion& v) {
    v.manifest.dependencies = {test::requires_mod("ab/base", "^1"), test::requires_mod("zz/none", "*", true)};
    v.manifest.conflicts = {manifest::Conflict{manifest::DependencyId::of_mod(ref("ab/base")),
                                               *manifest::parse_version_range("*"), std::nullopt}};
    v.manifest.options = {test::choice_option("m", {"a", "b"}, true), test::toggle_option("t", true)};
    v.remote_meta = RemoteMeta{};
    v.remote_meta->changelog = "  \n ";
    v.remote_meta->description = "Long text";
  });
  ProfileEntry main = entry_of("ab/main", "m2");
  main.options = {{"m", std::vector<std::string>{"zz", "b"}}, {"t", std::string("yes")}};
  set_entries({main, entry_of("ab/base", "b1", false)});
  auto p2 = profile("p2", "i1", time_at(10));
  p2.name = "Second";
  p2.entries = {entry_of("ab/main", "m1", false)};
  ASSERT_TRUE(repo->save_profile(p2));

  auto d = service().get_library_mod("i1", ref("ab/main"));
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->mod.version, ver("2.0.0"));
  ASSERT_EQ(d->dependencies.size(), 3u);
  EXPECT_EQ(d->dependencies[0], (LibraryDependency{"ab/base", "Base pack", "^1", DependencyRelation::Required, false, "1.0.0"}));
  EXPECT_EQ(d->dependencies[1].relation, DependencyRelation::Optional);
  EXPECT_EQ(d->dependencies[1].name, "zz/none");
  EXPECT_FALSE(d->dependencies[1].installed_version);
  EXPECT_EQ(d->dependencies[2].relation, DependencyRelation::Incompatible);
  EXPECT_TRUE(d->dependencies[2].satisfied);  // the conflicting mod is disabled
  ASSERT_EQ(d->options.size(), 2u);
  EXPECT_EQ(d->options[0].value, manifest::OptionValue(std::vector<std::string>{"b"}));
  EXPECT_EQ(d->options[0].choices.size(), 2u);
  EXPECT_EQ(d->options[1].value, manifest::OptionValue(true));  // a text for a toggle gives its default
  ASSERT_EQ(d->changelog.size(), 1u);  // blank notes are left out
  EXPECT_EQ(d->changelog[0], (ChangelogEntry{ver("1.0.0"), time_at(5), "first"}));
  EXPECT_EQ(d->description, "Long text");
  EXPECT_EQ(d->profiles, (std::vector<ProfileRef>{{"p1", "Default"}}));
  EXPECT_FALSE(d->hero_image_url);

  auto absent = service().get_library_mod("i1", ref("zz/none"));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), CoreError::not_found("Mod", "zz/none"));
}

// A stored publication date that a time point cannot hold (year 0001 or 9999) keeps its record; the
// mod's "updated at" and its changelog dates then fall back to the installation time, as with no
// date, and the metadata still reads with its other members.
TEST_F(DetailTest, FarPublicationDatesFallBackToTheInstallationTime) {
  const auto far = [](std::string_view text) { return platform::parse_rfc3339_wide(text).value(); };
  add("ab/main", "m1", "1.0.0", [&](StoredVersion& v) {
    v.installed_at = time_at(7);
    v.remote_meta = RemoteMeta{};
    v.remote_meta->changelog = "first";
    v.remote_meta->published_at = far("0001-01-01T00:00:00Z");
  });
  add("ab/main", "m2", "2.0.0", [&](StoredVersion& v) {
    v.installed_at = time_at(8);
    v.remote_meta = RemoteMeta{};
    v.remote_meta->changelog = "second";
    v.remote_meta->author = "Remote author";
    v.remote_meta->published_at = far("9999-12-31T23:59:59.999999999Z");
  });
  set_entries({entry_of("ab/main", "m2")});
  auto d = service().get_library_mod("i1", ref("ab/main"));
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->mod.updated_at, time_at(8));
  EXPECT_EQ(d->mod.author, "Remote author");
  EXPECT_EQ(d->changelog, (std::vector<ChangelogEntry>{{ver("2.0.0"), time_at(8), "second"},
                                                       {ver("1.0.0"), time_at(7), "first"}}));
}

TEST_F(DetailTest, LibraryStatusOfReferences) {
  add("ab/cd", "a1", "1.0.0");
  add("ef/gh", "e1", "1.0.0");
  add("ij/kl", "i1v", "1.0.0");
  set_entries({entry_of("ab/cd", "a1")});
  store_setting("updates.i1",
                R"([{"ref":"ab/cd","from":"1.0.0","to":"2.0.0","versionId":"x","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"},)"
                R"({"ref":"ef/gh","from":"1.0.0","to":"2.0.0","versionId":"y","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"}])");
  pin("ef/gh", "1.0.0");
  auto status = service().library_status_of("i1", {ref("zz/yy"), ref("ef/gh"), ref("ab/cd"), ref("ij/kl"), ref("ab/cd")});
  ASSERT_TRUE(status);
  ASSERT_EQ(status->size(), 4u);
  EXPECT_EQ(status->begin()->first, ref("ab/cd"));
  EXPECT_EQ(status->at(ref("ab/cd")), LibraryStatus(library_status::UpdateAvailable{ver("1.0.0"), ver("2.0.0"), true}));
  EXPECT_EQ(status->at(ref("ef/gh")), LibraryStatus(library_status::Pinned{ver("1.0.0"), false}));
  EXPECT_EQ(status->at(ref("ij/kl")), LibraryStatus(library_status::Installed{ver("1.0.0"), false}));
  EXPECT_EQ(status->at(ref("zz/yy")), LibraryStatus(library_status::NotInstalled{}));
}

TEST(ScanVerdict, Texts) {
  using manifest::ScanStatus;
  struct Case {
    std::string_view text;
    std::optional<ScanStatus> status;
  } cases[] = {
      {"clean", ScanStatus::Clean},       {" \tMALICIOUS\n", ScanStatus::Flagged}, {"Error", ScanStatus::Pending},
      {"pending", ScanStatus::Pending},   {"suspicious", ScanStatus::Flagged},     {"flagged", ScanStatus::Flagged},
      {"scanning", std::nullopt},         {"", std::nullopt},                      {"clean!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_verdict_from_text(c.text), c.status) << c.text;
}

// ---- Pin, policy, folder

class PinTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    add("ab/cd", "v1", "1.1.0");
    add("ab/cd", "v2", "1.2.0+build.5");
    add("ab/cd", "v3", "1.3.0");
    set_entries({entry_of("ab/cd", "v1")});
    auto p2 = profile("p2", "i1", time_at(10));
    p2.entries = {entry_of("ab/cd", "v3")};
    ASSERT_TRUE(repo->save_profile(p2));
    events->events.clear();
  }
};

TEST_F(PinTest, PinNeedsTheExactInstalledVersion) {
  auto r = service().pin_mod_version("i1", ref("ab/cd"), ver("1.2.0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("Installed version", "ab/cd 1.2.0"));
  EXPECT_TRUE(events->events.empty());

  clock->time = time_at(20);
  ASSERT_TRUE(service().pin_mod_version("i1", ref("ab/cd"), ver("1.2.0+build.5")));
  EXPECT_EQ(stored_profile("p1").entries[0].version_id, "v2");
  EXPECT_EQ(stored_profile("p1").updated_at, time_at(20));
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "v2");
  auto mod = repo->find_mod("i1", ref("ab/cd")).value().value();
  EXPECT_EQ(mod.update_policy, UpdatePolicy::Pinned);
  EXPECT_EQ(mod.pinned_version, ver("1.2.0+build.5"));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{ModsChanged{"i1", {ref("ab/cd")}}}));

  // Pinning again writes no profile but still stores the pin and tells.
  clock->time = time_at(21);
  ASSERT_TRUE(service().pin_mod_version("i1", ref("ab/cd"), ver("1.2.0+build.5")));
  EXPECT_EQ(stored_profile("p1").updated_at, time_at(20));
  EXPECT_EQ(events->events.size(), 2u);

  // Unpinning leaves the profiles and turns the policy to notify.
  ASSERT_TRUE(service().pin_mod_version("i1", ref("ab/cd"), std::nullopt));
  mod = repo->find_mod("i1", ref("ab/cd")).value().value();
  EXPECT_EQ(mod.update_policy, UpdatePolicy::Notify);
  EXPECT_FALSE(mod.pinned_version);
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "v2");
}

TEST_F(PinTest, PolicyNeverPinsTheActiveProfilesVersion) {
  ASSERT_TRUE(service().set_update_policy("i1", ref("ab/cd"), UpdatePolicyChoice::Never));
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "v1");
  auto mod = repo->find_mod("i1", ref("ab/cd")).value().value();
  EXPECT_EQ(mod.pinned_version, ver("1.1.0"));
  ASSERT_TRUE(service().set_update_policy("i1", ref("ab/cd"), UpdatePolicyChoice::Auto));
  mod = repo->find_mod("i1", ref("ab/cd")).value().value();
  EXPECT_EQ(mod.update_policy, UpdatePolicy::Auto);
  EXPECT_FALSE(mod.pinned_version);
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "v1");
  // Unpinning an auto mod keeps auto.
  ASSERT_TRUE(service().pin_mod_version("i1", ref("ab/cd"), std::nullopt));
  EXPECT_EQ(repo->find_mod("i1", ref("ab/cd")).value()->update_policy, UpdatePolicy::Auto);
  EXPECT_EQ(events->events.size(), 3u);

  struct Case {
    UpdatePolicyChoice policy;
  } failing[] = {{UpdatePolicyChoice::Never}, {UpdatePolicyChoice::Notify}};
  for (const auto& c : failing) {
    auto r = service().set_update_policy("i1", ref("zz/yy"), c.policy);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::not_found("Mod", "zz/yy"));
  }
  EXPECT_EQ(events->events.size(), 3u);
}

TEST_F(PinTest, PinFailureInsideTheTransactionRollsBackAndTellsNothing) {
  // Calls: list_versions, transaction, list_profiles, save_profile (p1: fails); p2 is on 1.3.0.
  test::FailingRepo failing(*repo, 4);
  LibraryService s(ports_over(failing));
  auto r = s.pin_mod_version("i1", ref("ab/cd"), ver("1.3.0"));
  ASSERT_FALSE(r);
  EXPECT_EQ(stored_profile("p1").entries[0].version_id, "v1");
  EXPECT_EQ(repo->find_mod("i1", ref("ab/cd")).value()->update_policy, UpdatePolicy::Notify);
  EXPECT_TRUE(events->events.empty());
}

TEST_F(PinTest, FolderOfTheCurrentVersion) {
  auto folder = service().mod_folder_path("i1", ref("ab/cd"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir.path() / "staging" / "v1");
  EXPECT_EQ(service().mod_folder_path("i1", ref("zz/yy")).error(), CoreError::not_found("Mod", "zz/yy"));
}

// ---- Staging folders and kept count

TEST_F(LibraryServiceTest, StagingFoldersAndKeptCount) {
  auto i = repo->get_install("i1").value().value();
  EXPECT_EQ(staging_dir(i, "ab", "cd", ver("1.2.0-beta.1+exp")),
            i.staging_root / "staging" / "ab" / "cd" / "1.2.0-beta.1+exp");
  EXPECT_EQ(downloads_dir(i), i.staging_root / "downloads");
  struct Case {
    std::optional<std::string> stored;
    std::uint64_t keep;
  } cases[] = {{std::nullopt, 1}, {"9", 5}, {"\"3\"", 1}, {"-1", 1}, {"2.5", 1}, {"2.0", 1},
               {"null", 1},       {"0", 0}, {"4", 4},     {"[]", 1},  {"1e2", 1}, {"18446744073709551615", 5},
               // Beyond 64 bits a whole number reads as floating point.
               {"18446744073709551616", 1}};
  for (const auto& c : cases) {
    if (c.stored) store_setting("library.keepPreviousVersions", *c.stored);
    EXPECT_EQ(service().keep_previous_versions().value(), c.keep) << c.stored.value_or("absent");
  }
}

}  // namespace
}  // namespace qv::core
