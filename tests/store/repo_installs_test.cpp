#include <fstream>
#include <iterator>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "repo_fixture.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::store {
namespace {

using test::RepoTest;
using test::time_at;

manifest::LaunchBinding sample_binding() {
  std::ifstream in(qv::testing::test_data_dir() / "manifest" / "launcher_full.json");
  std::string text{std::istreambuf_iterator<char>(in), {}};
  auto manifest = manifest::deserialize_manifest(text);
  EXPECT_TRUE(manifest) << manifest.error();
  manifest::LaunchBinding b;
  b.definition.id = test::ref("vad/iror");
  b.definition.name = "VAD-IROR";
  b.definition.version = *platform::Version::parse("2.1.0");
  b.definition.summary = "A launcher";
  b.definition.builds = *manifest::GameBuilds::from_raw(std::vector<std::string>{});
  b.definition.provides = {"launcher:vad-iror"};
  b.definition.launch = *manifest->launch;
  b.definition.options = manifest->options;
  b.program = "/opt/vad/VadIror.exe";
  b.options = {{"zeta", true}, {"alpha", std::string("fast")}};
  return b;
}

TEST_F(RepoTest, ActiveFlagMovesWithSaves) {
  ASSERT_TRUE(repo->save_install(install("a", true)));
  ASSERT_TRUE(repo->save_install(install("b", true, time_at(10))));
  ASSERT_TRUE(repo->save_install(install("c", false, time_at(11))));
  auto all = repo->list_installs();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_FALSE((*all)[0].is_active);
  EXPECT_TRUE((*all)[1].is_active);
  EXPECT_FALSE((*all)[2].is_active);

  // A failed insert of an active install leaves the active one active.
  auto clash = install("d", true, time_at(12));
  clash.root = (*all)[0].root;
  auto failed = repo->save_install(clash);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<core_types::error_kind::Conflict>()) << failed.error().message();
  EXPECT_TRUE((*repo->get_install("b"))->is_active);
  EXPECT_FALSE(*repo->get_install("d"));
}

TEST_F(RepoTest, SecondSaveUpdatesAndKeepsWhatTheRecordDoesNotCarry) {
  auto first = install("a");
  ASSERT_TRUE(repo->save_install(first));
  sql("UPDATE game_install SET gsd_revision = 7");
  std::string updated_before = query_text("SELECT updated_at FROM game_install");
  auto second = first;
  second.added_at = time_at(20);
  second.store = core_types::InstallStore::Epic;
  ASSERT_TRUE(repo->save_install(second));
  auto read = *repo->get_install("a");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->added_at, time_at(9));
  EXPECT_EQ(read->store, core_types::InstallStore::Epic);
  EXPECT_EQ(query_int("SELECT gsd_revision FROM game_install"), 7);
  std::string updated_after = query_text("SELECT updated_at FROM game_install");
  EXPECT_GE(updated_after, updated_before);
  EXPECT_EQ(updated_after.size(), 24u);
}

TEST_F(RepoTest, InstallsListInTimeOrderWhateverTheirText) {
  ASSERT_TRUE(repo->save_install(install("late", false, time_at(10))));
  ASSERT_TRUE(repo->save_install(install("b-same", false, time_at(9))));
  ASSERT_TRUE(repo->save_install(install("a-same", false, time_at(9))));
  ASSERT_TRUE(repo->save_install(install("early", false, time_at(8, 30))));
  // Stored with another offset: the text sorts last, the time second.
  sql("UPDATE game_install SET added_at = '2025-03-07T09:40:00.000+01:00' WHERE id = 'early'");
  auto all = repo->list_installs();
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& i : *all) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "a-same", "b-same", "late"}));
}

TEST_F(RepoTest, DeployPreferenceInItsTwoColumns) {
  struct Case {
    const char* preference;  // NULL: a row written before the column existed
    const char* method;
    core_types::DeployPreference expected;
  } cases[] = {
      {nullptr, "hardlink", core_types::DeployPreference::Auto}, {nullptr, "symlink", core_types::DeployPreference::Symlink},
      {nullptr, "copy", core_types::DeployPreference::Copy},     {"hardlink", "hardlink", core_types::DeployPreference::Hardlink},
      {"auto", "hardlink", core_types::DeployPreference::Auto},  {"sideways", "copy", core_types::DeployPreference::Auto},
  };
  ASSERT_TRUE(repo->save_install(install("a")));
  for (const auto& c : cases) {
    sql(fmt::format("UPDATE game_install SET method_preference = {}, deploy_method = '{}'",
                    c.preference ? fmt::format("'{}'", c.preference) : "NULL", c.method));
    EXPECT_EQ((*repo->get_install("a"))->method_preference, c.expected) << (c.preference ? c.preference : "NULL");
  }
  for (auto [pref, method, text] : {std::tuple{core_types::DeployPreference::Auto, "hardlink", "auto"},
                                    std::tuple{core_types::DeployPreference::Hardlink, "hardlink", "hardlink"},
                                    std::tuple{core_types::DeployPreference::Symlink, "symlink", "symlink"}}) {
    auto i = install("a");
    i.method_preference = pref;
    ASSERT_TRUE(repo->save_install(i));
    EXPECT_EQ(query_text("SELECT deploy_method FROM game_install"), method);
    EXPECT_EQ(query_text("SELECT method_preference FROM game_install"), text);
    EXPECT_EQ((*repo->get_install("a"))->method_preference, pref);
  }
}

TEST_F(RepoTest, StoredValuesThatDoNotReadComeBackAbsentAndTheNextSaveWritesNull) {
  auto i = install("a");
  i.build_version = *manifest::parse_build_version("1.0.2372.0");
  ASSERT_TRUE(repo->save_install(i));
  std::string upper(64, 'A');
  sql("UPDATE game_install SET exe_hash = '" + upper + "'");
  EXPECT_EQ((*repo->get_install("a"))->exe_hash, *core_types::parse_sha256_hex(upper));

  // Values that do not read come back absent, silently or with a warning ...
  sql("UPDATE game_install SET exe_hash = '" + std::string(63, 'a') + "', build_version = '1.x', "
      "last_seen_build = '', launch_json = '{\"definition\":{\"id\":\"from/the-future\"}}'");
  platform::LogCapture capture;
  auto read = *repo->get_install("a");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->exe_hash);
  EXPECT_FALSE(read->build_version);
  EXPECT_FALSE(read->last_seen_build);
  EXPECT_FALSE(read->launch);
  EXPECT_TRUE(capture.has_message("stored launch method is unreadable; ignored"));
  // ... and saving the record back writes what it holds: NULL for each of them.
  ASSERT_TRUE(repo->save_install(*read));
  for (const char* column : {"exe_hash", "build_version", "last_seen_build", "launch_json"}) {
    EXPECT_EQ(query_int(fmt::format("SELECT count(*) FROM game_install WHERE {} IS NULL", column)), 1) << column;
  }
  // A value the record does carry is written as usual.
  read->exe_hash = core_types::Digest{};
  ASSERT_TRUE(repo->save_install(*read));
  EXPECT_EQ(query_text("SELECT exe_hash FROM game_install"), std::string(64, '0'));
}

TEST_F(RepoTest, LaunchBindingRoundTripsAndClears) {
  auto i = install("a");
  i.launch = sample_binding();
  i.documents_dir = dir.path() / "docs";
  ASSERT_TRUE(repo->save_install(i));
  auto read = *repo->get_install("a");
  ASSERT_TRUE(read && read->launch);
  EXPECT_EQ(*read->launch, *i.launch);
  EXPECT_EQ(read->documents_dir, i.documents_dir);
  std::string stored = query_text("SELECT launch_json FROM game_install");
  EXPECT_LT(stored.find("\"alpha\""), stored.find("\"zeta\""));
  i.launch.reset();
  ASSERT_TRUE(repo->save_install(i));
  EXPECT_EQ(query_int("SELECT count(*) FROM game_install WHERE launch_json IS NULL"), 1);
}

// The launch columns of the whole table are read at every read of an install, so an unreadable
// binding is reported whichever install is asked for, once per read.
TEST_F(RepoTest, UnreadableBindingIsReportedAtEveryReadOfTheTable) {
  ASSERT_TRUE(repo->save_install(install("a")));
  auto b = install("b");
  b.root = dir.path() / "game-b";
  ASSERT_TRUE(repo->save_install(b));
  sql("UPDATE game_install SET launch_json = 'not json' WHERE id = 'b'");
  auto warnings = [](const platform::LogCapture& capture) {
    std::vector<std::string> installs;
    for (const auto& r : capture.records()) {
      if (r.message != "stored launch method is unreadable; ignored") continue;
      EXPECT_EQ(r.target, "qv_store::core_repo");
      EXPECT_EQ(r.level, platform::LogLevel::warn);
      EXPECT_NE(r.field("error"), nullptr);
      if (auto* id = r.field("install")) installs.push_back(*id);
    }
    return installs;
  };
  {
    platform::LogCapture capture;
    auto a = repo->get_install("a");
    ASSERT_TRUE(a && *a);
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"b"});
  }
  {
    platform::LogCapture capture;
    auto all = repo->list_installs();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_FALSE((*all)[1].launch);
    EXPECT_EQ(warnings(capture), std::vector<std::string>{"b"});
  }
}

TEST_F(RepoTest, UnknownStoreTextFailsTheListAndTheSave) {
  ASSERT_TRUE(repo->save_install(install("a")));
  sql("UPDATE game_install SET store = 'gog'");
  auto all = repo->list_installs();
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().message().find("invalid value for `InstallStore`: \"gog\""), std::string::npos);
  EXPECT_FALSE(repo->save_install(install("a")));
  EXPECT_TRUE(repo->delete_install("missing"));
  EXPECT_FALSE(*repo->get_install("missing"));
}

TEST_F(RepoTest, NonUnicodeRootIsRefused) {
  auto i = install("a");
  i.root = std::filesystem::path(std::string("/games/\xff"));
  auto r = repo->save_install(i);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("invalid value for `path`"), std::string::npos);
  EXPECT_EQ(query_int("SELECT count(*) FROM game_install"), 0);
}

TEST_F(RepoTest, DeletingAnInstallRemovesWhatHangsOffIt) {
  seed();
  auto p = profile("p1", "i1");
  p.entries.push_back({test::ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  sql("INSERT INTO setting (key, value_json) VALUES ('k', '1')");
  ASSERT_TRUE(repo->delete_install("i1"));
  for (const char* table : {"mod", "mod_version", "version_file", "profile", "profile_entry"}) {
    EXPECT_EQ(query_int(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM setting"), 1);
}

}  // namespace
}  // namespace qv::store
