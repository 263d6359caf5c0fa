#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "library_fixture.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/core/library/transaction_runner.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/relations.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using test::LibraryTest;
using test::ref;
using test::time_at;

TEST(KeepCount, SettingValues) {
  struct Case {
    std::optional<json::JsonValue> setting;
    std::uint64_t keep;
  } cases[] = {
      {json::JsonValue(9), 5},   {json::JsonValue("x"), 1}, {std::nullopt, 1}, {json::JsonValue(0), 0},
      {json::JsonValue(3), 3},   {json::JsonValue(-1), 1},  {json::JsonValue(2.5), 1}, {json::JsonValue(nullptr), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_count(c.setting), c.keep);
}

// The setting as the library stores it, as text: only a number written without fraction or
// exponent counts, however large.
constexpr std::pair<std::string_view, std::uint64_t> kStoredKeepTexts[] = {
    {"9", 5}, {"2", 2}, {"0", 0}, {"2.0", 1}, {"2e0", 1}, {"-1", 1}, {"2.5", 1}, {"\"3\"", 1}, {"null", 1},
    {"true", 1}, {"[2]", 1}, {"{}", 1},
    {"18446744073709551615", 5}, {"18446744073709551616", 5}, {" 123456789012345678901234567890 ", 5},
    {"18446744073709551616.0", 1}, {"1e30", 1}, {"1.8446744073709552e19", 1}, {"-18446744073709551616", 1},
};

TEST(KeepCount, StoredTexts) {
  for (const auto& [text, keep] : kStoredKeepTexts) {
    auto value = json::parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(keep_count(*value, text), keep) << text;
  }
}

// The same forms planted in library.db, read as the library service and a pruning transaction
// read them.
TEST_F(LibraryTest, KeepCountOfStoredRows) {
  for (const auto& [text, keep] : kStoredKeepTexts) {
    sql(fmt::format("INSERT INTO setting (key, value_json) VALUES ('library.keepPreviousVersions', '{}') "
                    "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json",
                    text));
    auto read = read_keep_count(*repo);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, keep) << text;
    std::uint64_t in_transaction = 99;
    ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
      auto counted = read_keep_count(tx);
      if (!counted) return std::unexpected(counted.error());
      in_transaction = *counted;
      return {};
    }));
    EXPECT_EQ(in_transaction, keep) << text;
  }
  sql("DELETE FROM setting WHERE key = 'library.keepPreviousVersions'");
  EXPECT_EQ(read_keep_count(*repo).value(), 1u);
}

TEST(StagingRoot, InsideByWholeComponents) {
  fs::path root = fs::temp_directory_path() / "qv-core-staging-root";
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {root / "v1", true},          {root / "a" / "b", true},      {root, false},
      {root / ".", false},          {root / ".." / "x", false},    {root.string() + "2/v1", false},
      {root / "a" / ".." / ".." / "x", false}, {"/", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_inside_root(c.path, root), c.inside) << c.path;
}

// As written, a path is inside the root by whole names, whatever its spelling.
TEST(StagingRoot, InsideAsWrittenByWholeNames) {
  struct Case {
    fs::path path, root;
    bool inside;
  } cases[] = {
      {"/r/s/v1", "/r/s", true},      {"/r/s/a/b", "/r/s", true},     {"/r/s", "/r/s", false},
      {"/r/s2/v1", "/r/s", false},    {"/r/sv1", "/r/s", false},      {"/r/s/", "/r/s", false},
      {"/r/s/.", "/r/s", false},      {"/r/s/../s/v1", "/r/s", true}, {"/r/s/../t", "/r/s", false},
      {"/r//s/v1", "/r/s", true},     {"/r/s/v1", "/r/s/", true},     {"/r/s/v1", "/r//s", true},
      {"/r/s/./v1", "/r/s", true},    {"/x", "/", true},              {"/", "/", false},
      {"/r/s/v1", "/r/s/v1/w", false}, {"", "/r", false},             {"/r/s", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_inside_root_as_written(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(StagingRoot, SymbolicLinkOutOfTheRootIsRefused) {
  fs::path base = fs::temp_directory_path() / "qv-core-staging-link";
  fs::remove_all(base);
  fs::create_directories(base / "root");
  fs::create_directories(base / "outside" / "keep");
  fs::create_directory_symlink(base / "outside", base / "root" / "link");
  EXPECT_FALSE(is_inside_root(base / "root" / "link" / "keep", base / "root"));
  const archive::ArchiveService archive;
  auto deleted = delete_staging_folders(archive, {base / "root" / "link" / "keep"}, base / "root", "t", "w");
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(fs::exists(base / "outside" / "keep"));
  fs::remove_all(base);
}

// A version's staging folder is "<root>/staging/<owner>/<slug>/<version>": nothing above that depth,
// beside it or out of it by ".." or a link counts as one.
TEST(StagingRoot, AVersionFolderIsThreePartsBelowStaging) {
  fs::path base = fs::temp_directory_path() / "qv-core-version-folder";
  fs::remove_all(base);
  const fs::path root = base / "root";
  fs::create_directories(root / "staging");
  fs::create_directories(base / "outside/a/b");
  fs::create_directory_symlink(base / "outside", root / "staging" / "link");
  struct Case {
    fs::path folder;
    bool version;
  } cases[] = {
      {root / "staging/alice/cars/1.0.0", true},     {root / "staging/alice/cars/1.0.0/", true},
      {root / "staging/alice/cars", false},          {root / "staging/alice/cars/1.0.0/x", false},
      {root / "journal", false},                     {root / "backups/d0/mods", false},
      {root / "staging/a/../../journal/x/y", false}, {root / "staging/link/a/b", false},
      {root / "staging/./alice/cars/1.0.0", true},   {base / "outside/a/b/c", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_version_staging_folder(c.folder, root), c.version) << c.folder;
  fs::remove_all(base);
}

// The one warning a kept folder leaves: its target, message and the folder in the field `path`.
void expect_folder_warning(const platform::LogCapture& logs, std::string_view target, std::string_view message,
                           const fs::path& folder) {
  std::vector<platform::LogRecord> warnings;
  for (const auto& record : logs.records()) {
    if (record.message == message) warnings.push_back(record);
  }
  ASSERT_EQ(warnings.size(), 1u) << message;
  EXPECT_EQ(warnings[0].level, platform::LogLevel::warn);
  EXPECT_EQ(warnings[0].target, target);
  ASSERT_NE(warnings[0].field("path"), nullptr);
  EXPECT_EQ(*warnings[0].field("path"), folder.string());
  EXPECT_NE(warnings[0].field("error"), nullptr);
}

class BodiesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
  }
};

TEST_F(BodiesTest, KeepOnePrunesTheLowerUnusedVersionsInOneTransaction) {
  auto v100 = staged("i1", "alice/cars", "v100", "1.0.0");
  auto v110 = staged("i1", "alice/cars", "v110", "1.1.0");
  auto v200 = staged("i1", "alice/cars", "v200", "2.0.0");
  for (const auto& v : {v200, v100, v110}) put(v);

  auto direct = repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    auto folders = prune_kept_versions(tx, "i1", {ref("alice/cars")}, 1, {});
    if (!folders) return std::unexpected(folders.error());
    EXPECT_EQ(*folders, (std::vector<fs::path>{v100.staging_path, v110.staging_path}));
    return std::unexpected(CoreError::internal("roll back"));  // only look, keep the rows
  });
  ASSERT_FALSE(direct);
  EXPECT_EQ(version_ids("i1", "alice/cars").size(), 3u);

  auto outcome = set_keep_previous_versions(*repo, archive, 1);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->pruned_folders, (std::vector<fs::path>{v100.staging_path, v110.staging_path}));
  EXPECT_EQ(outcome->installs_pruned, std::vector<std::string>{"i1"});
  EXPECT_EQ(version_ids("i1", "alice/cars"), std::vector<std::string>{"v200"});
  EXPECT_FALSE(fs::exists(v100.staging_path));
  EXPECT_FALSE(fs::exists(v110.staging_path));
  EXPECT_TRUE(fs::exists(v200.staging_path));
  EXPECT_EQ(*repo->get_setting("library.keepPreviousVersions").value()->as_unsigned(), 1u);
}

TEST_F(BodiesTest, PruningSparesUsedPinnedAndJustInstalledVersions) {
  auto m = mod("i1", "alice/cars");
  m.update_policy = UpdatePolicy::Pinned;
  m.pinned_version = *platform::Version::parse("1.1.0");
  ASSERT_TRUE(repo->save_mod(m));
  for (auto [id, text] : {std::pair{"a", "1.0.0"}, {"b", "1.1.0"}, {"c", "1.2.0"}, {"d", "1.3.0"}, {"e", "2.0.0"}}) {
    put(staged("i1", "alice/cars", id, text));
  }
  auto p = profile("p1", "i1");
  p.entries.push_back(entry("alice/cars", "a"));
  ASSERT_TRUE(repo->save_profile(p));
  ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    auto folders = prune_kept_versions(tx, "i1", {ref("alice/cars")}, 0, {"e"});
    if (!folders) return std::unexpected(folders.error());
    return {};
  }));
  EXPECT_EQ(version_ids("i1", "alice/cars"), (std::vector<std::string>{"a", "b", "e"}));
}

// Versions from files beside catalogue versions prune by their numbers alone, as any others: the
// kept count holds whichever versions are the highest, from a file or from the catalogue.
TEST_F(BodiesTest, VersionsFromFilesAndFromTheCataloguePruneAlike) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> versions;  // id, version; the last is spared
    std::uint64_t keep;
    std::vector<std::string> left;
  } cases[] = {
      {"two files over one catalogue version, keep 0",
       {{"v1", "1.0.0"}, {"local-a", "1.1.0"}, {"local-b", "1.2.0"}}, 0, {"local-b"}},
      {"two files over one catalogue version, keep 1",
       {{"v1", "1.0.0"}, {"local-a", "1.1.0"}, {"local-b", "1.2.0"}}, 1, {"local-a", "local-b"}},
      {"two catalogue versions under a file, keep 0",
       {{"v1", "1.0.0"}, {"v2", "2.0.0"}, {"local-a", "3.0.0"}}, 0, {"local-a"}},
      {"a catalogue version over a file, keep 0", {{"local-a", "1.0.0"}, {"v2", "2.0.0"}}, 0, {"v2"}},
      {"catalogue versions only, keep 0", {{"v1", "1.0.0"}, {"v2", "2.0.0"}}, 0, {"v2"}},
      {"an id that only looks local, keep 0", {{"v1", "1.0.0"}, {"Local-x", "2.0.0"}}, 0, {"Local-x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
      auto before = tx.list_versions("i1", ref("alice/cars"));
      if (!before) return std::unexpected(before.error());
      for (const auto& v : *before) {
        if (auto r = tx.delete_version("i1", v.id); !r) return r;
      }
      return {};
    }));
    for (const auto& [id, text] : c.versions) put(staged("i1", "alice/cars", id, text));
    ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
      auto folders = prune_kept_versions(tx, "i1", {ref("alice/cars")}, c.keep, {c.versions.back().first});
      if (!folders) return std::unexpected(folders.error());
      return {};
    }));
    auto left = version_ids("i1", "alice/cars");
    std::sort(left.begin(), left.end());
    auto expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
  }
}

TEST_F(BodiesTest, PrunedFolderOutsideTheRootStaysAndIsReportedUnderItsRoad) {
  struct Road {
    std::string_view target;
    std::function<void(const StoredVersion& fresh)> run;
  } roads[] = {
      {"qv_core::app::install",
       [&](const StoredVersion& fresh) {
         ASSERT_TRUE(repo->put_setting("library.keepPreviousVersions", json::JsonValue(0)));
         put(fresh);
         ASSERT_TRUE(apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {fresh}, {}, time_at(12)));
       }},
      {"qv_core::app::library", [&](const StoredVersion&) { ASSERT_TRUE(set_keep_previous_versions(*repo, archive, 0)); }},
  };
  int round = 0;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.target);
    const std::string id = "old" + std::to_string(round);
    auto old = staged("i1", "alice/cars", id, fmt::format("0.{}.0", round));
    old.staging_path = dir.path() / "elsewhere" / id;
    fs::create_directories(old.staging_path);
    put(old);
    platform::LogCapture logs;
    road.run(staged("i1", "alice/cars", "new" + std::to_string(round), fmt::format("9.{}.0", round)));
    EXPECT_TRUE(fs::exists(old.staging_path));
    expect_folder_warning(logs, road.target, "could not delete an old staging folder", old.staging_path);
    ++round;
  }
}

TEST_F(BodiesTest, KeepLimitOfSixIsRefusedBeforeAnyChange) {
  auto r = set_keep_previous_versions(*repo, archive, 6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::validation("Keep between 0 and 5 previous versions."));
  EXPECT_FALSE(repo->get_setting("library.keepPreviousVersions").value());
}

TEST_F(BodiesTest, InstalledVersionsMoveEntriesAndJoinTheActiveProfileOnly) {
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/roads")));
  auto old_cars = staged("i1", "alice/cars", "c1", "1.0.0");
  put(old_cars);
  auto active = profile("active", "i1", time_at(9));
  active.is_active = true;
  active.entries.push_back(entry("alice/cars", "c1", false));
  active.entries.back().options = {{"keep", true}, {"gone", std::string("x")}};
  auto other = profile("other", "i1", time_at(10));
  ASSERT_TRUE(repo->save_profile(active));
  ASSERT_TRUE(repo->save_profile(other));

  auto new_cars = staged("i1", "alice/cars", "c2", "2.0.0");
  manifest::ModOption keep;
  keep.id = "keep";
  new_cars.manifest.options.push_back(keep);
  auto roads = staged("i1", "bob/roads", "r1", "1.0.0");
  put(new_cars);
  put(roads);
  ASSERT_TRUE(apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {new_cars, roads},
                                       {ref("alice/cars")}, time_at(12)));

  auto a = repo->get_profile("active").value().value();
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_EQ(a.entries[0].version_id, "c2");
  EXPECT_TRUE(a.entries[0].enabled);
  EXPECT_EQ(a.entries[0].options, (manifest::OptionValues{{"keep", true}}));
  EXPECT_EQ(a.entries[1], (ProfileEntry{ref("bob/roads"), "r1", {}, true, false}));
  EXPECT_EQ(a.updated_at, time_at(12));
  auto o = repo->get_profile("other").value().value();
  EXPECT_TRUE(o.entries.empty());
  EXPECT_EQ(o.updated_at, time_at(10));
  // Keep count 1 (no setting): the old version stays as the one kept.
  EXPECT_EQ(version_ids("i1", "alice/cars"), (std::vector<std::string>{"c1", "c2"}));
}

// New mods go to the end of the active profile in the order of the records, whatever requires them:
// sorting the load order is the player's step, and the load-order view says where one is due.
TEST_F(BodiesTest, ModsNewToTheActiveProfileAreAppendedInTheOrderOfTheRecords) {
  auto needs = [](std::string_view id, bool optional = false) {
    return manifest::Dependency{manifest::parse_dependency_id(id).value(), manifest::any_version_requirement(), optional};
  };
  for (const auto* r : {"ada/scripts", "ada/extras", "dock/lights", "dock/lamps", "dock/wiring", "ada/asi-loader"}) {
    ASSERT_TRUE(repo->save_mod(mod("i1", r)));
  }
  // Already there: a mod that needs a loader and a mod that only optionally wants the lamps.
  auto scripts = staged("i1", "ada/scripts", "s1", "1.0.0");
  scripts.manifest.dependencies = {needs("loader:asi")};
  auto extras = staged("i1", "ada/extras", "e1", "1.0.0");
  extras.manifest.dependencies = {needs("dock/lamps", true)};
  put(scripts);
  put(extras);
  auto active = profile("active", "i1", time_at(9));
  active.is_active = true;
  active.entries = {entry("ada/extras", "e1"), entry("ada/scripts", "s1")};
  ASSERT_TRUE(repo->save_profile(active));

  // A plan, in its order: the requested mod, its dependency, the dependency's own, and a loader.
  auto lights = staged("i1", "dock/lights", "l1", "1.0.0");
  lights.manifest.dependencies = {needs("dock/lamps")};
  auto lamps = staged("i1", "dock/lamps", "m1", "1.0.0");
  lamps.manifest.dependencies = {needs("dock/wiring")};
  auto wiring = staged("i1", "dock/wiring", "w1", "1.0.0");
  auto loader = staged("i1", "ada/asi-loader", "a1", "1.0.0");
  loader.manifest.provides = {manifest::parse_dependency_id("loader:asi").value()};
  for (const auto& v : {lights, lamps, wiring, loader}) put(v);
  ASSERT_TRUE(apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {lights, lamps, wiring, loader},
                                       {ref("dock/lamps"), ref("dock/wiring")}, time_at(12)));

  std::vector<std::string> order;
  const auto after = repo->get_profile("active").value().value();
  for (const auto& e : after.entries) order.push_back(e.mod_ref.to_string());
  EXPECT_EQ(order, (std::vector<std::string>{"ada/extras", "ada/scripts", "dock/lights", "dock/lamps", "dock/wiring",
                                             "ada/asi-loader"}));
}

// Each kind of install writes the profiles as the library then holds them: what the repository
// keeps after it (read before, so kept) answers as a repository that reads the file afresh.
TEST_F(BodiesTest, TheProfilesKeptAfterEachKindOfInstallAreThoseTheLibraryHolds) {
  auto needs = [](std::string_view id) {
    return manifest::Dependency{manifest::parse_dependency_id(id).value(), manifest::any_version_requirement(), false};
  };
  for (const auto* r : {"bob/roads", "dock/lamps", "dock/lights", "eve/sky"}) ASSERT_TRUE(repo->save_mod(mod("i1", r)));
  auto pinned = mod("i1", "fay/pinned");
  pinned.update_policy = UpdatePolicy::Pinned;
  pinned.pinned_version = *platform::Version::parse("1.0.0");
  ASSERT_TRUE(repo->save_mod(pinned));
  auto cars = staged("i1", "alice/cars", "c1", "1.0.0");
  auto roads = staged("i1", "bob/roads", "r1", "1.0.0");
  auto lights = staged("i1", "dock/lights", "l1", "1.0.0");
  lights.manifest.dependencies = {needs("dock/lamps")};
  auto fay = staged("i1", "fay/pinned", "f1", "1.0.0");
  for (const auto& v : {cars, roads, lights, fay}) put(v);
  auto active = profile("active", "i1", time_at(9));
  active.is_active = true;
  active.entries = {entry("alice/cars", "c1"), entry("bob/roads", "r1", false), entry("dock/lights", "l1"),
                    entry("fay/pinned", "f1")};
  active.entries[0].options = {{"gone", true}};
  auto other = profile("other", "i1", time_at(10));
  other.entries = {entry("bob/roads", "r1")};
  ASSERT_TRUE(repo->save_profile(active));
  ASSERT_TRUE(repo->save_profile(other));

  struct Case {
    const char* name;
    StoredVersion version;
    std::vector<manifest::RefParts> enable;
    std::vector<std::string> order;  // of the active profile afterwards
  };
  const std::vector<Case> cases = {
      {"a mod new to the library", staged("i1", "eve/sky", "s1", "1.0.0"), {},
       {"alice/cars", "bob/roads", "dock/lights", "fay/pinned", "eve/sky"}},
      {"a newer version of a listed mod", staged("i1", "alice/cars", "c2", "2.0.0"), {},
       {"alice/cars", "bob/roads", "dock/lights", "fay/pinned", "eve/sky"}},
      {"a version that enables its entry", staged("i1", "bob/roads", "r2", "2.0.0"), {ref("bob/roads")},
       {"alice/cars", "bob/roads", "dock/lights", "fay/pinned", "eve/sky"}},
      {"a pinned mod's version", staged("i1", "fay/pinned", "f2", "2.0.0"), {},
       {"alice/cars", "bob/roads", "dock/lights", "fay/pinned", "eve/sky"}},
      {"a mod that a listed one requires", staged("i1", "dock/lamps", "m1", "1.0.0"), {},
       {"alice/cars", "bob/roads", "dock/lights", "fay/pinned", "eve/sky", "dock/lamps"}},
  };
  int hour = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(repo->list_profiles("i1"));  // kept before the install
    put(c.version);
    ASSERT_TRUE(apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {c.version}, c.enable,
                                         time_at(hour++)));
    const auto kept = repo->list_profiles("i1").value();
    store::StoreRepo fresh(db);
    EXPECT_EQ(kept, fresh.list_profiles("i1").value());
    std::vector<std::string> order;
    for (const auto& e : kept[0].entries) order.push_back(e.mod_ref.to_string());
    EXPECT_EQ(order, c.order);
  }
  const auto after = repo->get_profile("active").value().value();
  EXPECT_EQ(after.entries[0], (ProfileEntry{ref("alice/cars"), "c2", {}, true, false}));
  EXPECT_EQ(after.entries[1], (ProfileEntry{ref("bob/roads"), "r2", {}, true, false}));
  EXPECT_EQ(after.entries[3].version_id, "f1");
  EXPECT_EQ(repo->get_profile("other").value()->entries, (std::vector<ProfileEntry>{entry("bob/roads", "r2")}));
}

TEST_F(BodiesTest, PinnedModKeepsItsEntryButTheNewVersionIsSpared) {
  auto m = mod("i1", "alice/cars");
  m.update_policy = UpdatePolicy::Pinned;
  m.pinned_version = *platform::Version::parse("1.0.0");
  ASSERT_TRUE(repo->save_mod(m));
  ASSERT_TRUE(repo->put_setting("library.keepPreviousVersions", json::JsonValue(0)));
  put(staged("i1", "alice/cars", "c1", "1.0.0"));
  auto p = profile("p", "i1");
  p.is_active = true;
  p.entries.push_back(entry("alice/cars", "c1"));
  ASSERT_TRUE(repo->save_profile(p));
  auto fresh = staged("i1", "alice/cars", "c2", "2.0.0");
  put(fresh);
  ASSERT_TRUE(apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {fresh}, {}, time_at(12)));
  EXPECT_EQ(repo->get_profile("p").value()->entries[0].version_id, "c1");
  EXPECT_EQ(version_ids("i1", "alice/cars"), (std::vector<std::string>{"c1", "c2"}));
}

// The versions an install prunes are those no profile names once the install moved its entries:
// the old version of a mod whose entries moved goes, the one a pinned mod's entry stays on stays.
TEST_F(BodiesTest, AnInstallPrunesWhatNoProfileNamesAfterItsEntriesMoved) {
  auto roads = mod("i1", "bob/roads");
  roads.update_policy = UpdatePolicy::Pinned;
  roads.pinned_version = *platform::Version::parse("0.5.0");  // none installed: only its entry keeps r1
  ASSERT_TRUE(repo->save_mod(roads));
  ASSERT_TRUE(repo->put_setting("library.keepPreviousVersions", json::JsonValue(0)));
  for (auto [r, id, text] : {std::tuple{"alice/cars", "c0", "0.9.0"}, {"alice/cars", "c1", "1.0.0"},
                             {"bob/roads", "r0", "0.9.0"}, {"bob/roads", "r1", "1.0.0"}}) {
    put(staged("i1", r, id, text));
  }
  auto active = profile("active", "i1", time_at(9));
  active.is_active = true;
  active.entries = {entry("alice/cars", "c1")};
  auto other = profile("other", "i1", time_at(10));
  other.entries = {entry("alice/cars", "c1"), entry("bob/roads", "r1")};
  ASSERT_TRUE(repo->save_profile(active));
  ASSERT_TRUE(repo->save_profile(other));
  auto cars2 = staged("i1", "alice/cars", "c2", "2.0.0");
  auto roads2 = staged("i1", "bob/roads", "r2", "2.0.0");
  put(cars2);
  put(roads2);
  auto applied = apply_installed_versions(*repo, archive, *repo->get_install("i1").value(), {cars2, roads2}, {}, time_at(12));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(version_ids("i1", "alice/cars"), std::vector<std::string>{"c2"});
  EXPECT_EQ(version_ids("i1", "bob/roads"), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(repo->get_profile("other").value()->entries,
            (std::vector<ProfileEntry>{entry("alice/cars", "c2"), entry("bob/roads", "r1")}));
}

TEST_F(BodiesTest, RecordedVersionCreatesTheModOrRefreshesItsNameUnlessANewerExists) {
  auto first = staged("i1", "bob/roads", "r2", "2.0.0");
  first.manifest.name = "Roads two";
  ASSERT_TRUE(record_installed_version(*repo, "i1", first, ModSource::Platform, {{"f", 1, std::nullopt}}));
  auto m = repo->find_mod("i1", ref("bob/roads")).value().value();
  EXPECT_EQ(m.name, "Roads two");
  EXPECT_EQ(m.source, ModSource::Platform);
  EXPECT_EQ(m.update_policy, UpdatePolicy::Notify);

  auto older = staged("i1", "bob/roads", "r1", "1.0.0");
  older.manifest.name = "Roads one";
  ASSERT_TRUE(record_installed_version(*repo, "i1", older, ModSource::Local, {}));
  EXPECT_EQ(repo->find_mod("i1", ref("bob/roads")).value()->name, "Roads two");
  auto newer = staged("i1", "bob/roads", "r3", "3.0.0");
  newer.manifest.name = "Roads three";
  ASSERT_TRUE(record_installed_version(*repo, "i1", newer, ModSource::Local, {}));
  EXPECT_EQ(repo->find_mod("i1", ref("bob/roads")).value()->name, "Roads three");
  EXPECT_EQ(version_ids("i1", "bob/roads"), (std::vector<std::string>{"r1", "r2", "r3"}));
}

TEST_F(BodiesTest, UninstallOfAMissingModRollsBackTheFirst) {
  auto v = staged("i1", "alice/cars", "c1", "1.0.0");
  put(v);
  auto before = test::snapshot(*repo);
  auto r = uninstall_mods(*repo, archive, *repo->get_install("i1").value(), {ref("alice/cars"), ref("nobody/here")}, time_at(12));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("Mod", "nobody/here"));
  EXPECT_EQ(r.error().to_payload().code, ErrorCode::NotFound);
  EXPECT_EQ(test::snapshot(*repo), before);
  EXPECT_TRUE(fs::exists(v.staging_path));
}

TEST_F(BodiesTest, UninstallRemovesEntriesAndOnlyFoldersInsideTheStagingRoot) {
  auto inside = staged("i1", "alice/cars", "c1", "1.0.0");
  auto outside = staged("i1", "alice/cars", "c2", "2.0.0");
  outside.staging_path = dir.path() / "elsewhere" / "c2";
  fs::create_directories(outside.staging_path);
  put(inside);
  put(outside);
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/roads")));
  put(staged("i1", "bob/roads", "r1", "1.0.0"));
  auto p = profile("p", "i1");
  p.entries = {entry("alice/cars", "c1"), entry("bob/roads", "r1")};
  auto saved = repo->save_profile(p);
  ASSERT_TRUE(saved) << saved.error().message();

  platform::LogCapture logs;
  auto deleted = uninstall_mods(*repo, archive, *repo->get_install("i1").value(), {ref("alice/cars")}, time_at(12));
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(*deleted, std::vector<fs::path>{inside.staging_path});
  EXPECT_FALSE(fs::exists(inside.staging_path));
  EXPECT_TRUE(fs::exists(outside.staging_path));
  expect_folder_warning(logs, "qv_core::app::library", "could not delete a staging folder", outside.staging_path);
  auto after = repo->get_profile("p").value().value();
  ASSERT_EQ(after.entries.size(), 1u);
  EXPECT_EQ(after.entries[0].mod_ref, ref("bob/roads"));
  EXPECT_FALSE(repo->find_mod("i1", ref("alice/cars")).value());
}

// library.db is input: an uninstall deletes only the version folders the program makes, never what a
// row names in their place inside the library folder (its deploy journal, its backups of the game's
// own files, a whole owner's folder, a way up with "..").
TEST_F(BodiesTest, UninstallDeletesNoFolderARowNamesBesideTheVersionFolders) {
  const StoredInstall install = *repo->get_install("i1").value();
  const fs::path root = install.staging_root;
  for (const char* kept : {"journal/deployed.json", "backups/d0/Data/base.rpf", "staging/alice/boats/1.0.0/f.txt"}) {
    fs::create_directories((root / kept).parent_path());
    std::ofstream(root / kept) << "kept";
  }
  const fs::path named[] = {root / "journal", root / "backups", root / "staging/alice",
                            root / "staging/alice/cars/../../../journal"};
  int n = 0;
  for (const auto& folder : named) {
    auto v = version("i1", "alice/cars", "c" + std::to_string(n), fmt::format("1.{}.0", n));
    v.staging_path = folder;
    put(v);
    ++n;
  }
  platform::LogCapture logs;
  auto deleted = uninstall_mods(*repo, archive, install, {ref("alice/cars")}, time_at(12));
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_TRUE(deleted->empty());
  for (const char* kept : {"journal/deployed.json", "backups/d0/Data/base.rpf", "staging/alice/boats/1.0.0/f.txt"}) {
    EXPECT_TRUE(fs::exists(root / kept)) << kept;
  }
  std::size_t warned = 0;
  for (const auto& r : logs.records()) warned += r.message == "could not delete a staging folder";
  EXPECT_EQ(warned, std::size(named));
}

// In the program's own layout ("<root>/staging/<owner>/<slug>/<version>"), uninstalling deletes
// each version's folder and nothing above it: the mod's and the owner's folders stay, empty or not.
TEST_F(BodiesTest, UninstallDeletesTheVersionFoldersAndNothingAbove) {
  const StoredInstall install = *repo->get_install("i1").value();
  auto at_home = [&](std::string_view reference, std::string id, std::string_view text) {
    auto v = version("i1", reference, std::move(id), text);
    v.staging_path = staging_dir(install, v.mod_ref.owner, v.mod_ref.slug, v.version);
    fs::create_directories(v.staging_path);
    std::ofstream(v.staging_path / "file.txt") << "x";
    put(v);
    return v;
  };
  ASSERT_TRUE(repo->save_mod(mod("i1", "alice/boats")));
  auto cars_one = at_home("alice/cars", "c1", "1.0.0");
  auto cars_two = at_home("alice/cars", "c2", "2.0.0");
  auto boats = at_home("alice/boats", "b1", "1.0.0");
  const fs::path staging = install.staging_root / "staging";

  ASSERT_TRUE(uninstall_mods(*repo, archive, install, {ref("alice/cars")}, time_at(12)));
  EXPECT_FALSE(fs::exists(cars_one.staging_path));
  EXPECT_FALSE(fs::exists(cars_two.staging_path));
  EXPECT_TRUE(fs::is_directory(staging / "alice" / "cars"));
  EXPECT_TRUE(fs::is_empty(staging / "alice" / "cars"));
  EXPECT_TRUE(fs::exists(boats.staging_path / "file.txt"));
}

TEST_F(BodiesTest, SelectingAMissingIdKeepsThePreviousFlags) {
  ASSERT_TRUE(repo->save_install(install("i2", false, time_at(10))));
  auto r = set_active_game_install(*repo, "nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("Game install", "nope"));
  EXPECT_TRUE(repo->get_install("i1").value()->is_active);
  EXPECT_EQ(set_active_game_install(*repo, "i2")->id, "i2");
  EXPECT_FALSE(repo->get_install("i1").value()->is_active);

  auto a = profile("a", "i1", time_at(9));
  a.is_active = true;
  ASSERT_TRUE(repo->save_profile(a));
  ASSERT_TRUE(repo->save_profile(profile("b", "i1", time_at(10))));
  auto missing = switch_profile(*repo, "i1", "zz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::not_found("Profile", "zz"));
  EXPECT_TRUE(repo->get_profile("a").value()->is_active);
  EXPECT_EQ(switch_profile(*repo, "i1", "b")->id, "b");
  EXPECT_FALSE(repo->get_profile("a").value()->is_active);
  EXPECT_TRUE(repo->get_profile("b").value()->is_active);
}

TEST_F(BodiesTest, RemovingTheActiveInstallActivatesTheOldestRemaining) {
  ASSERT_TRUE(repo->save_install(install("i2", false, time_at(10))));
  ASSERT_TRUE(repo->save_install(install("i3", false, time_at(11))));
  ASSERT_TRUE(remove_game_install_records(*repo, "i3"));
  EXPECT_TRUE(repo->get_install("i1").value()->is_active);
  ASSERT_TRUE(remove_game_install_records(*repo, "i1"));
  EXPECT_TRUE(repo->get_install("i2").value()->is_active);
  ASSERT_TRUE(remove_game_install_records(*repo, "i2"));
  EXPECT_TRUE(repo->list_installs().value().empty());
}

TEST_F(BodiesTest, FolderSwitchMovesOnlyVersionsInsideTheOldFolder) {
  auto in = staged("i1", "alice/cars", "c1", "1.0.0");
  auto out = staged("i1", "alice/cars", "c2", "2.0.0");
  out.staging_path = dir.path() / "staging-i1-other" / "c2";
  put(in);
  put(out);
  auto moved = repo->get_install("i1").value().value();
  moved.staging_root = dir.path() / "new-root";
  ASSERT_TRUE(record_library_folder_switch(*repo, moved, dir.path() / "staging-i1", moved.staging_root));
  EXPECT_EQ(repo->get_version("i1", "c1").value()->staging_path, moved.staging_root / "staging/alice/cars/1.0.0");
  EXPECT_EQ(repo->list_version_files("i1", "c1").value().size(), 1u);
  EXPECT_EQ(repo->get_version("i1", "c2").value()->staging_path, out.staging_path);
  EXPECT_EQ(repo->get_install("i1").value()->staging_root, moved.staging_root);
}

TEST_F(BodiesTest, PinAndRollbackMoveOnlyTheRightEntries) {
  for (auto [id, text] : {std::pair{"c1", "1.0.0"}, {"c2", "2.0.0"}, {"c3", "3.0.0"}}) {
    put(staged("i1", "alice/cars", id, text));
  }
  auto p1 = profile("p1", "i1", time_at(9));
  p1.entries = {entry("alice/cars", "c3")};
  p1.entries[0].options = {{"a", true}, {"b", true}};
  auto p2 = profile("p2", "i1", time_at(10));
  p2.entries = {entry("alice/cars", "c2")};
  ASSERT_TRUE(repo->save_profile(p1));
  ASSERT_TRUE(repo->save_profile(p2));

  manifest::ModOption a;
  a.id = "a";
  ASSERT_TRUE(rollback_mod_version(*repo, "i1", ref("alice/cars"), "c3", "c1", {a}, time_at(12)));
  EXPECT_EQ(repo->get_profile("p1").value()->entries[0].version_id, "c1");
  EXPECT_EQ(repo->get_profile("p1").value()->entries[0].options, (manifest::OptionValues{{"a", true}}));
  EXPECT_EQ(repo->get_profile("p2").value()->entries[0].version_id, "c2");
  EXPECT_EQ(repo->get_profile("p2").value()->updated_at, time_at(10));

  ASSERT_TRUE(pin_mod_version(*repo, "i1", ref("alice/cars"), "c2", time_at(13)));
  EXPECT_EQ(repo->get_profile("p1").value()->entries[0].version_id, "c2");
  EXPECT_EQ(repo->get_profile("p1").value()->entries[0].options, (manifest::OptionValues{{"a", true}}));
  EXPECT_EQ(repo->get_profile("p1").value()->updated_at, time_at(13));
  EXPECT_EQ(repo->get_profile("p2").value()->updated_at, time_at(10));
}

// Every operation, failing at each repository call in turn, leaves the library and the staged
// folders exactly as they were; the run past the last call succeeds.
TEST_F(BodiesTest, EachBodyFailingAtAnyStepLeavesTheLibraryAsBefore) {
  ASSERT_TRUE(repo->save_install(install("i2", false, time_at(10))));
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/roads")));
  std::vector<StoredVersion> versions = {staged("i1", "alice/cars", "c1", "1.0.0"),
                                         staged("i1", "alice/cars", "c2", "1.1.0"),
                                         staged("i1", "alice/cars", "c3", "2.0.0"),
                                         staged("i1", "bob/roads", "r1", "1.0.0")};
  for (const auto& v : versions) put(v);
  auto fresh = staged("i1", "alice/cars", "c4", "3.0.0");
  put(fresh);
  auto p1 = profile("p1", "i1", time_at(9));
  p1.is_active = true;
  p1.entries = {entry("alice/cars", "c3"), entry("bob/roads", "r1", false)};
  auto p2 = profile("p2", "i1", time_at(10));
  p2.entries = {entry("alice/cars", "c2")};
  ASSERT_TRUE(repo->save_profile(p1));
  ASSERT_TRUE(repo->save_profile(p2));
  ASSERT_TRUE(repo->put_setting("library.keepPreviousVersions", json::JsonValue(0)));
  const StoredInstall i1 = repo->get_install("i1").value().value();
  auto moved = i1;
  moved.staging_root = dir.path() / "moved";
  auto new_install = install("i3", false, time_at(12));
  auto first_profile = profile("p3", "i3");
  auto next = staged("i1", "bob/roads", "r2", "2.0.0");

  using Op = std::function<CoreResult<void>(LibraryRepo&)>;
  auto drop = [](auto r) -> CoreResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  std::pair<const char*, Op> ops[] = {
      {"apply", [&](LibraryRepo& r) { return apply_installed_versions(r, archive, i1, {fresh}, {ref("bob/roads")}, time_at(14)); }},
      {"record", [&](LibraryRepo& r) { return record_installed_version(r, "i1", next, ModSource::Local, {}); }},
      {"uninstall", [&](LibraryRepo& r) { return drop(uninstall_mods(r, archive, i1, {ref("bob/roads"), ref("alice/cars")}, time_at(14))); }},
      {"activate", [&](LibraryRepo& r) { return drop(set_active_game_install(r, "i2")); }},
      {"switch", [&](LibraryRepo& r) { return drop(switch_profile(r, "i1", "p2")); }},
      {"keep", [&](LibraryRepo& r) { return drop(set_keep_previous_versions(r, archive, 1)); }},
      {"folder", [&](LibraryRepo& r) { return record_library_folder_switch(r, moved, i1.staging_root, moved.staging_root); }},
      {"add", [&](LibraryRepo& r) { return add_game_install_records(r, new_install, first_profile); }},
      {"remove", [&](LibraryRepo& r) { return remove_game_install_records(r, "i1"); }},
      {"pin", [&](LibraryRepo& r) { return pin_mod_version(r, "i1", ref("alice/cars"), "c1", time_at(14)); }},
      {"rollback", [&](LibraryRepo& r) { return rollback_mod_version(r, "i1", ref("alice/cars"), "c3", "c1", {}, time_at(14)); }},
  };
  for (const auto& [name, op] : ops) {
    const std::string before = test::snapshot(*repo);
    std::vector<fs::path> staged_now;
    auto listed = repo->list_install_versions("i1").value();
    for (const auto& v : listed) staged_now.push_back(v.staging_path);
    bool succeeded = false;
    for (int fail_at = 1; fail_at < 200 && !succeeded; ++fail_at) {
      test::FailingRepo failing(*repo, fail_at);
      auto r = op(failing);
      if (r) {
        succeeded = true;
        EXPECT_GT(fail_at, 2) << name;  // the operation made more than one call
        break;
      }
      EXPECT_EQ(test::snapshot(*repo), before) << name << " failing at call " << fail_at;
      for (const auto& p : staged_now) EXPECT_TRUE(fs::exists(p)) << name << " at " << fail_at << " " << p;
    }
    EXPECT_TRUE(succeeded) << name;
    // Each later operation starts from the library as the successful run left it.
  }
}

// A repository whose transaction runs the body a given number of times.
class RepeatingRepo : public test::FailingRepo {
 public:
  RepeatingRepo(LibraryRepo& inner, int runs) : FailingRepo(inner, 0), runs_(runs) {}
  CoreResult<void> transaction(const TransactionBody& body) override {
    for (int i = 0; i < runs_; ++i) {
      if (auto r = body(*this); !r) return r;
    }
    return {};
  }

 private:
  int runs_;
};

TEST_F(BodiesTest, TransactionClosureCalledTwiceOrNeverIsInternal) {
  RepeatingRepo twice(*repo, 2);
  auto r2 = set_active_game_install(twice, "i1");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), CoreError::internal("transaction closure called twice"));
  RepeatingRepo never(*repo, 0);
  auto r0 = set_active_game_install(never, "i1");
  ASSERT_FALSE(r0);
  EXPECT_EQ(r0.error(), CoreError::internal("transaction closure was not called"));
}

}  // namespace
}  // namespace qv::core
