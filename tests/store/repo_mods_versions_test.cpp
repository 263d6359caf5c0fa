#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qv/platform/log.hpp"
#include "repo_fixture.hpp"

namespace qv::store {
namespace {

using test::ref;
using test::RepoTest;
using test::time_at;

std::vector<std::string> refs_of(const std::vector<core_types::StoredMod>& mods) {
  std::vector<std::string> out;
  for (const auto& m : mods) out.push_back(m.mod_ref.to_string());
  return out;
}

std::vector<std::string> versions_of(const std::vector<core_types::StoredVersion>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.mod_ref.to_string() + "@" + v.version.to_string());
  return out;
}

TEST_F(RepoTest, ModsListByReferenceWhateverTheirNames) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "ab/zed", "Alpha")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "b0/aa", "Beta")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "ab-c/one", "Zulu")));
  auto mods = repo->list_mods("i1");
  ASSERT_TRUE(mods);
  EXPECT_EQ(refs_of(*mods), (std::vector<std::string>{"ab-c/one", "ab/zed", "b0/aa"}));
  EXPECT_TRUE(repo->list_mods("other")->empty());
  // A mod without categories keeps the empty array.
  EXPECT_EQ(query_text("SELECT categories FROM mod WHERE slug = 'aa'"), "[]");
}

TEST_F(RepoTest, ModSavesUpdateOneRowAndItsPolicy) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  auto m = mod("i1", "alice/cars");
  m.categories = {manifest::Category::Ui};
  m.update_policy = core_types::UpdatePolicy::Never;
  ASSERT_TRUE(repo->save_mod(m));
  std::string created = query_text("SELECT created_at FROM mod");
  EXPECT_EQ(query_text("SELECT update_policy FROM mod"), "never");

  m.name = "Renamed";
  m.categories = {manifest::Category::Audio, manifest::Category::Ui};
  m.update_policy = core_types::UpdatePolicy::Pinned;
  m.pinned_version = *platform::Version::parse("1.4.0");
  m.notes = "keep";
  ASSERT_TRUE(repo->save_mod(m));
  EXPECT_EQ(query_int("SELECT count(*) FROM mod"), 1);
  EXPECT_EQ(query_text("SELECT created_at FROM mod"), created);
  EXPECT_EQ(query_text("SELECT categories FROM mod"), "[\"audio\",\"ui\"]");
  EXPECT_EQ(query_text("SELECT pinned_version FROM mod"), "1.4.0");
  EXPECT_EQ(**repo->find_mod("i1", ref("alice/cars")), m);

  m.update_policy = core_types::UpdatePolicy::Auto;
  ASSERT_TRUE(repo->save_mod(m));
  EXPECT_FALSE((*repo->find_mod("i1", ref("alice/cars")))->pinned_version);

  auto unpinned = m;
  unpinned.update_policy = core_types::UpdatePolicy::Pinned;
  unpinned.pinned_version.reset();
  unpinned.name = "Must not stay";
  auto r = repo->save_mod(unpinned);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "A pinned mod needs a pinned version.");
  EXPECT_EQ(query_text("SELECT name FROM mod"), "Renamed");
}

TEST_F(RepoTest, StoredModValuesOnRead) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
  sql("UPDATE mod SET categories = '[\"ui\",\"racing\",\"audio\"]'");
  EXPECT_EQ((*repo->find_mod("i1", ref("alice/cars")))->categories,
            (std::vector<manifest::Category>{manifest::Category::Ui, manifest::Category::Audio}));
  sql("UPDATE mod SET pinned_version = '1.2'");
  auto list = repo->list_mods("i1");
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message().starts_with("Internal error: library database holds an invalid pinned version: "))
      << list.error().message();
  sql("UPDATE mod SET pinned_version = NULL, owner = 'Alice'");
  list = repo->list_mods("i1");
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().message().find("invalid mod id"), std::string::npos);
  EXPECT_FALSE(*repo->find_mod("i1", ref("bob/none")));
  EXPECT_TRUE(repo->delete_mod("i1", ref("bob/none")));
}

TEST_F(RepoTest, DeletingAModRemovesItsVersionsAndEntries) {
  seed();
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  ASSERT_TRUE(repo->delete_mod("i1", ref("alice/cars")));
  EXPECT_EQ(query_int("SELECT count(*) FROM mod_version"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM version_file"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM profile_entry"), 0);
}

TEST_F(RepoTest, VersionsListInVersionOrder) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "bb/alpha", "First by name")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "aa/zeta", "Last by name")));
  ASSERT_TRUE(repo->save_version(version("i1", "bb/alpha", "v110", "1.10.0", time_at(8)), {}));
  ASSERT_TRUE(repo->save_version(version("i1", "bb/alpha", "v12", "1.2.0", time_at(12)), {}));
  ASSERT_TRUE(repo->save_version(version("i1", "bb/alpha", "v12b", "1.2.0-beta", time_at(10)), {}));
  ASSERT_TRUE(repo->save_version(version("i1", "aa/zeta", "z1", "0.1.0"), {}));
  EXPECT_EQ(versions_of(*repo->list_versions("i1", ref("bb/alpha"))),
            (std::vector<std::string>{"bb/alpha@1.2.0-beta", "bb/alpha@1.2.0", "bb/alpha@1.10.0"}));
  EXPECT_EQ(versions_of(*repo->list_install_versions("i1")),
            (std::vector<std::string>{"aa/zeta@0.1.0", "bb/alpha@1.2.0-beta", "bb/alpha@1.2.0", "bb/alpha@1.10.0"}));
  EXPECT_TRUE(repo->list_versions("i1", ref("cc/none"))->empty());
}

TEST_F(RepoTest, VersionSavesReplaceTheFileList) {
  seed();
  auto v = version("i1", "alice/cars", "v1", "1.0.0");
  std::vector<core_types::StoredVersionFile> files{{"b.txt", 1, core_types::Digest{}}, {"a.txt", 2, std::nullopt}};
  ASSERT_TRUE(repo->save_version(v, files));
  auto listed = repo->list_version_files("i1", "v1");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<core_types::StoredVersionFile>{files[1], files[0]}));
  ASSERT_TRUE(repo->save_version(v, {}));
  EXPECT_TRUE(repo->list_version_files("i1", "v1")->empty());

  // Two files with one path: a conflict, and the version keeps what it had.
  ASSERT_TRUE(repo->save_version(v, files));
  auto dup = repo->save_version(v, {{"x", 1, std::nullopt}, {"x", 2, std::nullopt}});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is<core_types::error_kind::Conflict>());
  EXPECT_EQ(repo->list_version_files("i1", "v1")->size(), 2u);
  auto fresh = repo->save_version(version("i1", "alice/cars", "v9", "9.0.0"), {{"x", 1, std::nullopt}, {"x", 2, std::nullopt}});
  ASSERT_FALSE(fresh);
  EXPECT_FALSE(*repo->get_version("i1", "v9"));
  EXPECT_EQ(query_int("SELECT count(*) FROM version_file WHERE version_id = 'v9'"), 0);
}

TEST_F(RepoTest, VersionSaveRefusals) {
  seed();
  auto no_mod = repo->save_version(version("i1", "bob/none", "v2", "1.0.0"), {});
  ASSERT_FALSE(no_mod);
  EXPECT_EQ(no_mod.error().message(), "mod `bob/none in i1` was not found.");
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/other")));
  auto other_mod = repo->save_version(version("i1", "bob/other", "v1", "1.0.0"), {});
  ASSERT_FALSE(other_mod);
  EXPECT_EQ(other_mod.error().message(), "version v1 belongs to another mod");
  EXPECT_EQ(repo->list_version_files("i1", "v1")->size(), 1u);
  auto same_text = repo->save_version(version("i1", "alice/cars", "v1-again", "1.0.0"), {});
  ASSERT_FALSE(same_text);
  EXPECT_TRUE(same_text.error().is<core_types::error_kind::Conflict>());
}

TEST_F(RepoTest, VersionsOfAnotherInstallAreAbsent) {
  seed();
  ASSERT_TRUE(repo->save_install(install("i2")));
  EXPECT_FALSE(*repo->get_version("i2", "v1"));
  EXPECT_TRUE(repo->list_version_files("i2", "v1")->empty());
  EXPECT_TRUE(repo->delete_version("i2", "v1"));
  EXPECT_TRUE(*repo->get_version("i1", "v1"));
  auto meta = repo->set_remote_meta("i2", "v1", std::nullopt);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().message(), "version `v1` was not found.");
}

TEST_F(RepoTest, VersionInUseCannotBeDeleted) {
  seed();
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  auto r = repo->delete_version("i1", "v1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core_types::error_kind::Conflict>());
  EXPECT_EQ(r.error().message(), "version v1 is still used by a profile");
  EXPECT_EQ(repo->list_version_files("i1", "v1")->size(), 1u);
  EXPECT_EQ(query_int("SELECT count(*) FROM profile_entry"), 1);

  p.entries.clear();
  ASSERT_TRUE(repo->save_profile(p));
  ASSERT_TRUE(repo->delete_version("i1", "v1"));
  EXPECT_EQ(query_int("SELECT count(*) FROM version_file"), 0);
  EXPECT_TRUE(repo->delete_version("i1", "v1"));
}

// A read drops stored values it cannot read; the next save writes what the record holds, every
// column but the id and the mod replaced.
// Every read of a version whose remote metadata does not read logs the warning, the second read
// of each kind as the first.
TEST_F(RepoTest, EveryReadOfUnreadableRemoteMetadataLogsItsWarning) {
  seed();
  sql("UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}'");
  struct Read {
    const char* name;
    std::function<bool()> read;
  };
  const std::vector<Read> reads{
      {"get_version", [&] { auto v = repo->get_version("i1", "v1"); return v && *v && !(*v)->remote_meta; }},
      {"list_install_versions", [&] { return repo->list_install_versions("i1").has_value(); }},
      {"shared_install_versions", [&] { return repo->shared_install_versions("i1").has_value(); }},
      {"shared_versions", [&] { return repo->shared_versions("i1", {"v1"}, true).has_value(); }},
  };
  for (const auto& r : reads) {
    for (int time = 1; time <= 2; ++time) {
      platform::LogCapture capture;
      ASSERT_TRUE(r.read()) << r.name;
      std::size_t warnings = 0;
      for (const auto& record : capture.records()) {
        if (record.message == "ignoring unreadable remote metadata") ++warnings;
      }
      EXPECT_EQ(warnings, 1u) << r.name << ", read " << time;
    }
  }
}

TEST_F(RepoTest, RemoteMetadataRoundTripsAndASaveWritesWhatTheRecordHolds) {
  seed();
  core_types::RemoteMeta meta;
  meta.author = "alice";
  meta.published_at = time_at(9, 5, 2, 500);
  meta.amended_builds = {*manifest::parse_build_version("1.0.2")};
  ASSERT_TRUE(repo->set_remote_meta("i1", "v1", meta));
  std::string stored = query_text("SELECT remote_meta_json FROM mod_version");
  EXPECT_EQ(stored.find("community"), std::string::npos);
  EXPECT_NE(stored.find("\"publishedAt\":\"2025-03-07T09:05:02.500Z\""), std::string::npos);
  EXPECT_LT(stored.find("amendedBuilds"), stored.find("author"));
  EXPECT_EQ((*repo->get_version("i1", "v1"))->remote_meta, meta);

  sql("UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}'");
  platform::LogCapture capture;
  auto read = *repo->get_version("i1", "v1");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->remote_meta);
  EXPECT_TRUE(capture.has_message("ignoring unreadable remote metadata"));
  EXPECT_EQ(query_text("SELECT remote_meta_json FROM mod_version"), "{\"hasCode\":\"yes\"}") << "a read writes nothing back";
  ASSERT_TRUE(repo->save_version(*read, {}));
  EXPECT_EQ(query_int("SELECT count(*) FROM mod_version WHERE remote_meta_json IS NULL"), 1);
  ASSERT_TRUE(repo->set_remote_meta("i1", "v1", meta));
  ASSERT_TRUE(repo->set_remote_meta("i1", "v1", std::nullopt));
  EXPECT_EQ(query_int("SELECT count(*) FROM mod_version WHERE remote_meta_json IS NULL"), 1);

  for (const auto& [stored, saved] : std::vector<std::pair<std::string, std::string>>{
           {std::string(63, 'a'), "NULL"}, {std::string(64, 'A'), std::string(64, 'a')}}) {
    sql("UPDATE mod_version SET package_sha256 = '" + stored + "'");
    auto again = *repo->get_version("i1", "v1");
    ASSERT_TRUE(again);
    ASSERT_TRUE(repo->save_version(*again, {}));
    EXPECT_EQ(query_text("SELECT coalesce(package_sha256, 'NULL') FROM mod_version"), saved) << stored;
  }

  sql("UPDATE mod_version SET remote_meta_json = 'not json'");
  EXPECT_FALSE(repo->list_install_versions("i1"));
}

// A publication date in any year from 0 to 9999 reads from the column and is written back as the
// same text, the far years a time point cannot hold included.
TEST_F(RepoTest, PublicationDatesOfEveryYearRoundTrip) {
  seed();
  for (const std::string text : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z", "0000-03-01T00:00:00.5Z",
                                 "1600-02-29T12:00:00.000001Z", "2024-05-01T12:00:00Z"}) {
    sql("UPDATE mod_version SET remote_meta_json = '{\"publishedAt\":\"" + text + "\"}'");
    platform::LogCapture capture;
    auto read = *repo->get_version("i1", "v1");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->remote_meta) << text;
    ASSERT_TRUE(read->remote_meta->published_at) << text;
    EXPECT_FALSE(capture.has_message("ignoring unreadable remote metadata")) << text;
    ASSERT_TRUE(repo->set_remote_meta("i1", "v1", read->remote_meta));
    const std::string written = text == "0000-03-01T00:00:00.5Z" ? "0000-03-01T00:00:00.500Z" : text;
    EXPECT_NE(query_text("SELECT remote_meta_json FROM mod_version").find("\"publishedAt\":\"" + written + "\""),
              std::string::npos)
        << text;
    EXPECT_EQ((*repo->get_version("i1", "v1"))->remote_meta, read->remote_meta) << text;
  }
}

// Metadata that cannot become JSON (a text that is not UTF-8) fails the write with the JSON error
// instead of storing null, through the repository and inside a transaction alike.
TEST_F(RepoTest, RemoteMetadataThatIsNotJsonFailsTheWrite) {
  seed();
  core_types::RemoteMeta good;
  good.author = "alice";
  ASSERT_TRUE(repo->set_remote_meta("i1", "v1", good));
  const std::string before = query_text("SELECT remote_meta_json FROM mod_version");
  core_types::RemoteMeta bad;
  bad.author = std::string("al\xff" "ice");
  auto version = *repo->get_version("i1", "v1");
  ASSERT_TRUE(version);
  version->remote_meta = bad;
  version->size = 99;

  std::vector<core_types::CoreResult<void>> results;
  results.push_back(repo->set_remote_meta("i1", "v1", bad));
  results.push_back(repo->save_version(*version, {}));
  results.push_back(repo->transaction(
      [&](core_types::LibraryRepo& tx) { return tx.set_remote_meta("i1", "v1", bad); }));
  results.push_back(repo->transaction([&](core_types::LibraryRepo& tx) { return tx.save_version(*version, {}); }));
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Internal error: invalid unicode code point at line 1 column "))
        << r.error().message();
  }
  EXPECT_EQ(query_text("SELECT remote_meta_json FROM mod_version"), before);
  EXPECT_EQ(query_int("SELECT size FROM mod_version"), (*repo->get_version("i1", "v1"))->size);
  EXPECT_NE(query_int("SELECT size FROM mod_version"), 99);
}

TEST_F(RepoTest, StoredVersionValuesOnRead) {
  seed();
  sql("UPDATE mod_version SET package_sha256 = '" + std::string(63, 'a') + "'");
  EXPECT_FALSE((*repo->get_version("i1", "v1"))->package_sha256);
  sql("UPDATE mod_version SET package_sha256 = '" + std::string(64, 'A') + "'");
  EXPECT_TRUE((*repo->get_version("i1", "v1"))->package_sha256);
  sql("UPDATE version_file SET hash = '" + std::string(63, 'a') + "'");
  auto files = repo->list_version_files("i1", "v1");
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().message().find("63"), std::string::npos);
  sql("UPDATE version_file SET hash = NULL, path = '../escape'");
  files = repo->list_version_files("i1", "v1");
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().message().find("invalid file path"), std::string::npos);
  // The reason is the manifest reader's own, with the line and column where it stopped.
  const std::string stored = query_text("SELECT manifest_json FROM mod_version");
  for (const auto& [bad, reason] : std::vector<std::pair<std::string, std::string>>{
           {"[]", "invalid type: sequence, expected struct Manifest at line 1 column 2"},
           {"\n\n  [1]", "invalid type: sequence, expected struct Manifest at line 3 column 3"},
           {"\"x\"", "invalid type: string \"x\", expected struct Manifest at line 1 column 3"},
           {"x", "expected value at line 1 column 1"},
           {"  \n ", "EOF while parsing a value at line 2 column 1"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"{} x", "missing field `schemaVersion` at line 1 column 2"}}) {
    sql(fmt::format("UPDATE mod_version SET manifest_json = '{}'", bad));
    auto listed = repo->list_versions("i1", ref("alice/cars"));
    ASSERT_FALSE(listed) << bad;
    EXPECT_EQ(listed.error().message(), "Internal error: library database holds an invalid manifest: " + reason) << bad;
  }
  sql(fmt::format("UPDATE mod_version SET manifest_json = '{} x'", stored));
  auto trailing = repo->list_versions("i1", ref("alice/cars"));
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().message().starts_with(
      "Internal error: library database holds an invalid manifest: trailing characters at line 1 column "))
      << trailing.error().message();
  sql("PRAGMA foreign_keys = OFF; UPDATE mod_version SET mod_id = 999; PRAGMA foreign_keys = ON;");
  auto orphan = repo->get_version("i1", "v1");
  ASSERT_FALSE(orphan);
  EXPECT_NE(orphan.error().message().find("v1 has no mod"), std::string::npos);
}

}  // namespace
}  // namespace qv::store
