// The repository keeps what it read; after every kind of change of the library, each of its reads
// must still answer what a new repository over the same file answers.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/write.hpp"
#include "repo_fixture.hpp"

namespace qv::store::test {
namespace {

using core_types::LibraryRepo;

std::string version_text(const core_types::StoredVersion& v) {
  return fmt::format("{} {} {} {} {} {} {} {} {}\n", v.id, v.install_id, v.mod_ref.to_string(), v.version.to_string(),
                     manifest::write_manifest_json(v.manifest), v.staging_path.string(), v.size, v.files_count,
                     v.remote_meta ? manifest::write_remote_meta(*v.remote_meta) : "-");
}

std::string profile_text(const core_types::StoredProfile& p) {
  std::string out = fmt::format("{} {} {} active={} {} {}:", p.id, p.install_id, p.name, p.is_active,
                                p.created_at.time_since_epoch().count(), p.updated_at.time_since_epoch().count());
  for (const auto& e : p.entries) {
    out += fmt::format(" {}={}{}{}", e.mod_ref.to_string(), e.version_id, e.enabled ? "+" : "-", e.locked ? "L" : "");
    for (const auto& [id, value] : e.options) out += fmt::format("[{}={}]", id, std::holds_alternative<bool>(value));
  }
  return out + "\n";
}

// Everything the reads answer about installs "i1" and "i2", as text.
std::string everything(LibraryRepo& repo) {
  std::string out;
  for (const std::string install : {"i1", "i2"}) {
    out += "install " + install + "\n";
    auto mods = repo.list_mods(install);
    if (!mods) return "mods: " + mods.error().message();
    for (const auto& m : *mods) out += fmt::format("mod {} {} {}\n", m.mod_ref.to_string(), m.name, static_cast<int>(m.update_policy));
    auto versions = repo.list_install_versions(install);
    if (!versions) return "versions: " + versions.error().message();
    for (const auto& v : *versions) {
      out += version_text(v);
      auto one = repo.get_version(install, v.id);
      if (!one || !*one) return "version " + v.id + " not read";
      if (version_text(**one) != version_text(v)) out += "differs: " + version_text(**one);
      auto shared = repo.shared_versions(install, {v.id, "v-none"}, true);
      if (!shared || shared->size() != 2 || !(*shared)[0].version || !(*shared)[0].files) {
        return "shared version " + v.id + " not read";
      }
      if ((*shared)[1].version || (*shared)[1].files) out += "a version that is not there is shared\n";
      if (version_text(*(*shared)[0].version) != version_text(v)) out += "shared differs: " + version_text(*(*shared)[0].version);
      auto files = repo.list_version_files(install, v.id);
      if (!files) return "files: " + files.error().message();
      for (const auto& f : *files) out += fmt::format("  file {} {}\n", f.path, f.size);
      if (*(*shared)[0].files != *files) out += "shared files differ\n";
    }
    auto shared_list = repo.shared_install_versions(install);
    if (!shared_list || !*shared_list) return "shared versions not read";
    std::string listed;
    for (const auto& v : **shared_list) listed += version_text(*v);
    std::string copied;
    for (const auto& v : *versions) copied += version_text(v);
    if (listed != copied) out += "shared versions differ:\n" + listed;
    for (const std::string id : {"v1", "v2", "v3", "v9"}) {
      auto one = repo.get_version(install, id);
      if (!one) return "version: " + one.error().message();
      out += fmt::format("get {}: {}", id, *one ? version_text(**one) : "none\n");
    }
    auto profiles = repo.list_profiles(install);
    if (!profiles) return "profiles: " + profiles.error().message();
    for (const auto& p : *profiles) out += profile_text(p);
  }
  for (const std::string id : {"p1", "p2", "q1"}) {
    auto p = repo.get_profile(id);
    if (!p) return "profile: " + p.error().message();
    out += *p ? profile_text(**p) : id + " none\n";
  }
  auto setting = repo.get_setting("keep");
  if (!setting) return "setting: " + setting.error().message();
  out += *setting ? json::to_compact(**setting) : "no setting";
  return out;
}

class KeptRecordsTest : public RepoTest {
 public:
  // Install "i1" with mods "alice/cars" (v1 1.0.0, v2 2.0.0) and "bob/roads" (v3), profiles "p1"
  // (active: both mods) and "p2" (roads only); install "i2" with "carol/skies" (v9) and profile
  // "q1"; the setting "keep".
  void SetUp() override {
    RepoTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_install(install("i2")));
    ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
    ASSERT_TRUE(repo->save_mod(mod("i1", "bob/roads")));
    ASSERT_TRUE(repo->save_mod(mod("i2", "carol/skies")));
    ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v1", "1.0.0"), {{"cars/a.dds", 5, std::nullopt}}));
    ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v2", "2.0.0"), {{"cars/b.dds", 6, std::nullopt}}));
    ASSERT_TRUE(repo->save_version(version("i1", "bob/roads", "v3", "1.0.0"), {{"roads/r.ini", 7, std::nullopt}}));
    ASSERT_TRUE(repo->save_version(version("i2", "carol/skies", "v9", "1.0.0"), {{"sky.ini", 8, std::nullopt}}));
    auto p1 = profile("p1", "i1", time_at(9));
    p1.is_active = true;
    p1.entries = {{ref("alice/cars"), "v2", {}, true, false}, {ref("bob/roads"), "v3", {}, false, false}};
    ASSERT_TRUE(repo->save_profile(p1));
    auto p2 = profile("p2", "i1", time_at(10));
    p2.entries = {{ref("bob/roads"), "v3", {}, true, true}};
    ASSERT_TRUE(repo->save_profile(p2));
    auto q1 = profile("q1", "i2");
    q1.is_active = true;
    q1.entries = {{ref("carol/skies"), "v9", {}, true, false}};
    ASSERT_TRUE(repo->save_profile(q1));
    ASSERT_TRUE(repo->put_setting("keep", json::JsonValue(2)));
  }

  // What a repository that has read nothing yet answers.
  std::string truth() {
    StoreRepo fresh(db);
    return everything(fresh);
  }

  core_types::StoredProfile stored_profile(const std::string& id) { return repo->get_profile(id).value().value(); }
  core_types::StoredVersion version_of(const std::string& install_id, std::string_view reference, std::string id,
                                       std::string_view text) {
    return version(install_id, reference, std::move(id), text);
  }
  core_types::StoredMod mod_of(const std::string& install_id, std::string_view reference, std::string name) {
    return mod(install_id, reference, std::move(name));
  }
  using RepoTest::db;
  using RepoTest::dir;
  using RepoTest::sql;
};

struct Change {
  const char* name;
  std::function<void(KeptRecordsTest&, StoreRepo&)> apply;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class KeptRecordsChangeTest : public KeptRecordsTest, public ::testing::WithParamInterface<Change> {};

TEST_P(KeptRecordsChangeTest, EveryReadAnswersAsANewRepositoryDoes) {
  const std::string before = everything(*repo);  // everything read is kept now
  ASSERT_EQ(before, truth());
  GetParam().apply(*this, *repo);
  const std::string after = truth();
  EXPECT_NE(after, before) << "the change changed nothing";
  EXPECT_EQ(everything(*repo), after);
  // And again, now that the new values are kept.
  EXPECT_EQ(everything(*repo), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptRecordsChangeTest,
    ::testing::Values(
        Change{"a_newer_version_installed",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.save_version(t.version_of("i1", "alice/cars", "v4", "1.5.0"), {{"cars/c.dds", 9, std::nullopt}}));
               }},
        Change{"a_version_written_again_with_other_files",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 auto v = t.version_of("i1", "bob/roads", "v3", "1.0.0");
                 v.size = 99;
                 ASSERT_TRUE(r.save_version(v, {{"roads/other.ini", 1, std::nullopt}}));
               }},
        Change{"catalogue_data_stored",
               [](KeptRecordsTest&, StoreRepo& r) {
                 core_types::RemoteMeta meta;
                 meta.thumbnail_url = "https://example.com/t.png";
                 ASSERT_TRUE(r.set_remote_meta("i1", "v1", meta));
               }},
        Change{"an_unused_version_deleted", [](KeptRecordsTest&, StoreRepo& r) { ASSERT_TRUE(r.delete_version("i1", "v1")); }},
        Change{"a_mod_uninstalled",
               [](KeptRecordsTest&, StoreRepo& r) { ASSERT_TRUE(r.delete_mod("i1", ref("alice/cars"))); }},
        Change{"a_mod_installed_between_two",
               [](KeptRecordsTest& t, StoreRepo& r) { ASSERT_TRUE(r.save_mod(t.mod_of("i1", "alice/zebras", "Zebras"))); }},
        Change{"a_mod_installed_first",
               [](KeptRecordsTest& t, StoreRepo& r) { ASSERT_TRUE(r.save_mod(t.mod_of("i1", "aaron/apples", "Last by name"))); }},
        Change{"a_mod_installed_with_its_version_and_entry_in_one_transaction",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   if (auto s = tx.save_mod(t.mod_of("i1", "zed/last", "First by name")); !s) return s;
                   if (auto s = tx.save_version(t.version_of("i1", "zed/last", "z1", "0.1.0"), {}); !s) return s;
                   auto p = tx.get_profile("p1").value().value();
                   p.entries.push_back({ref("zed/last"), "z1", {}, true, false});
                   return tx.save_profile(p);
                 }));
               }},
        Change{"a_mod_renamed",
               [](KeptRecordsTest& t, StoreRepo& r) { ASSERT_TRUE(r.save_mod(t.mod_of("i1", "bob/roads", "Roads"))); }},
        Change{"a_mod_enabled",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 auto p = t.stored_profile("p1");
                 p.entries[1].enabled = true;
                 ASSERT_TRUE(r.save_profile(p));
               }},
        Change{"the_load_order_changed",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 auto p = t.stored_profile("p1");
                 std::swap(p.entries[0], p.entries[1]);
                 p.entries[0].locked = true;
                 ASSERT_TRUE(r.save_profile(p));
               }},
        Change{"an_entry_removed_and_an_option_set",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 auto p = t.stored_profile("p1");
                 p.entries.pop_back();
                 p.entries[0].options["hd"] = true;
                 ASSERT_TRUE(r.save_profile(p));
               }},
        Change{"another_profile_switched_to",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 auto p = t.stored_profile("p2");
                 p.is_active = true;
                 ASSERT_TRUE(r.save_profile(p));
               }},
        Change{"a_profile_deleted", [](KeptRecordsTest&, StoreRepo& r) { ASSERT_TRUE(r.delete_profile("p2")); }},
        Change{"a_setting_changed", [](KeptRecordsTest&, StoreRepo& r) { ASSERT_TRUE(r.put_setting("keep", json::JsonValue(5))); }},
        Change{"an_install_removed", [](KeptRecordsTest&, StoreRepo& r) { ASSERT_TRUE(r.delete_install("i2")); }},
        Change{"several_changes_in_one_transaction",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   if (auto s = tx.save_version(t.version_of("i1", "bob/roads", "v5", "1.1.0"), {}); !s) return s;
                   auto p = tx.get_profile("p1");
                   if (!p) return std::unexpected(p.error());
                   (*p)->entries[1].version_id = "v5";
                   if (auto s = tx.save_profile(**p); !s) return s;
                   if (auto s = tx.delete_version("i1", "v1"); !s) return s;
                   return tx.put_setting("keep", json::JsonValue(3));
                 }));
               }},
        Change{"a_profile_written_twice_in_one_transaction",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   auto p = tx.get_profile("p1").value().value();
                   p.entries[0].enabled = false;
                   p.updated_at = time_at(11, 0, 0, 123);
                   if (auto s = tx.save_profile(p); !s) return s;
                   auto again = tx.list_profiles("i1").value();
                   again[0].entries.pop_back();
                   again[0].updated_at = time_at(12);
                   if (auto s = tx.save_profile(again[0]); !s) return s;
                   auto q = tx.get_profile("p2").value().value();
                   q.is_active = true;
                   return tx.save_profile(q);
                 }));
                 (void)t;
               }},
        Change{"profiles_given_up_in_one_transaction",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   // Each save takes the entries over: what the transaction reads back after the
                   // saves is what the profiles were when given, however many saves come after.
                   auto profiles = tx.list_profiles("i1").value();
                   profiles[0].entries[0].enabled = false;
                   profiles[1].entries.push_back({ref("alice/cars"), "v1", {}, true, false});
                   profiles[1].entries[0].locked = false;
                   profiles[1].updated_at = time_at(13);
                   std::string given;
                   for (const auto& p : profiles) given += profile_text(p);
                   for (auto& p : profiles) {
                     if (auto s = tx.save_given_profile(std::move(p)); !s) return s;
                   }
                   std::string read;
                   const auto now = tx.list_profiles("i1").value();
                   for (const auto& p : now) read += profile_text(p);
                   EXPECT_EQ(read, given);
                   auto again = tx.get_profile("p1").value().value();
                   again.entries.erase(again.entries.begin());
                   if (auto s = tx.save_given_profile(std::move(again)); !s) return s;
                   EXPECT_EQ(profile_text(tx.get_profile("p2").value().value()), given.substr(given.find("p2 ")));
                   return {};
                 }));
                 (void)t;
               }},
        Change{"entries_edited_in_place_and_added_at_the_end_in_one_transaction",
               [](KeptRecordsTest& t, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   if (auto s = tx.save_mod(t.mod_of("i1", "zed/last", "Last")); !s) return s;
                   if (auto s = tx.save_version(t.version_of("i1", "zed/last", "z1", "0.1.0"), {}); !s) return s;
                   auto shared = tx.shared_profiles("i1");
                   if (!shared) return std::unexpected(shared.error());
                   auto expected = **shared;
                   shared->reset();
                   LibraryRepo::ProfileEntryEdits p1;
                   p1.replaced.emplace_back(1, core_types::ProfileEntry{ref("bob/roads"), "v3", {}, true, false});
                   p1.replaced.emplace_back(0, core_types::ProfileEntry{ref("alice/cars"), "v1", {}, true, false});
                   p1.appended.push_back({ref("zed/last"), "z1", {}, true, false});
                   LibraryRepo::ProfileEntryEdits p2;
                   p2.appended.push_back({ref("alice/cars"), "v2", {}, false, false});
                   p1.apply_to(expected[0]);
                   p2.apply_to(expected[1]);
                   expected[0].updated_at = time_at(14, 0, 0, 250);
                   expected[1].updated_at = time_at(15);
                   if (auto s = tx.save_profile_edits("i1", "p1", p1, time_at(14, 0, 0, 250)); !s) return s;
                   // The second edit finds the profiles the first one wrote.
                   if (auto s = tx.save_profile_edits("i1", "p2", p2, time_at(15)); !s) return s;
                   std::string want, read;
                   for (const auto& p : expected) want += profile_text(p);
                   const auto now = tx.list_profiles("i1").value();
                   for (const auto& p : now) read += profile_text(p);
                   EXPECT_EQ(read, want);
                   return {};
                 }));
               }},
        Change{"an_edit_of_another_mod_in_place_saved_as_a_whole_profile",
               [](KeptRecordsTest&, StoreRepo& r) {
                 ASSERT_TRUE(r.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
                   (void)tx.shared_profiles("i1");
                   LibraryRepo::ProfileEntryEdits edits;
                   edits.replaced.emplace_back(0, core_types::ProfileEntry{ref("alice/cars"), "v1", {}, true, false});
                   return tx.save_profile_edits("i1", "p2", edits, time_at(16));
                 }));
               }},
        Change{"entries_edited_outside_a_transaction",
               [](KeptRecordsTest&, StoreRepo& r) {
                 LibraryRepo::ProfileEntryEdits edits;
                 edits.replaced.emplace_back(0, core_types::ProfileEntry{ref("carol/skies"), "v9", {}, false, true});
                 ASSERT_TRUE(r.save_profile_edits("i2", "q1", edits, time_at(17)));
               }},
        Change{"another_connection_wrote",
               [](KeptRecordsTest& t, StoreRepo&) {
                 auto other = open_library_db(t.dir / "library.db", MIGRATIONS);
                 ASSERT_TRUE(other);
                 StoreRepo theirs(*other);
                 ASSERT_TRUE(theirs.save_mod(t.mod_of("i1", "alice/cars", "Renamed elsewhere")));
                 auto p = theirs.get_profile("q1").value().value();
                 p.entries[0].enabled = false;
                 ASSERT_TRUE(theirs.save_profile(p));
               }},
        Change{"another_repository_on_the_same_connection_wrote",
               [](KeptRecordsTest& t, StoreRepo&) {
                 StoreRepo theirs(t.db);
                 ASSERT_TRUE(theirs.set_remote_meta("i2", "v9", core_types::RemoteMeta{}));
                 ASSERT_TRUE(theirs.delete_profile("p2"));
               }},
        Change{"rows_written_past_the_repository",
               [](KeptRecordsTest& t, StoreRepo&) { t.sql("UPDATE mod_version SET size = 1234 WHERE id = 'v9'"); }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// The mods and versions read together answer what the two reads answer one after the other, on a
// repository that has read nothing yet, on one that keeps both, and inside a transaction that
// wrote them (whose rows are not kept past its end); a damaged mod row is answered with the mods'
// error, whatever the versions hold.
TEST_F(KeptRecordsTest, ModsWithVersionsAnswerAsTheTwoReadsDo) {
  auto two_reads = [](LibraryRepo& r, const std::string& install) {
    auto mods = r.list_mods(install);
    if (!mods) return "failed: " + mods.error().message();
    auto versions = r.shared_install_versions(install);
    if (!versions) return "failed: " + versions.error().message();
    std::string out;
    for (const auto& m : *mods) out += fmt::format("mod {} {} {}\n", m.mod_ref.to_string(), m.name, static_cast<int>(m.update_policy));
    for (const auto& v : **versions) out += version_text(*v);
    return out;
  };
  auto together = [](LibraryRepo& r, const std::string& install) {
    auto read = r.mods_with_shared_versions(install);
    if (!read) return "failed: " + read.error().message();
    std::string out;
    for (const auto& m : read->mods) out += fmt::format("mod {} {} {}\n", m.mod_ref.to_string(), m.name, static_cast<int>(m.update_policy));
    for (const auto& v : *read->versions) out += version_text(*v);
    return out;
  };
  for (const std::string install : {"i1", "i2", "no-such-install"}) {
    SCOPED_TRACE(install);
    StoreRepo cold(db);
    StoreRepo apart(db);
    const std::string want = two_reads(apart, install);
    EXPECT_EQ(together(cold, install), want);
    // What the read kept answers the single reads, and the read again.
    EXPECT_EQ(two_reads(cold, install), want);
    EXPECT_EQ(together(cold, install), want);
  }
  EXPECT_EQ(everything(*repo), truth());

  // Inside a transaction that installed a mod with its version: its own rows, kept by nobody.
  std::string inside, inside_apart;
  auto rolled_back = repo->transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
    if (auto s = tx.save_mod(mod_of("i1", "aaron/apples", "Apples")); !s) return s;
    if (auto s = tx.save_version(version_of("i1", "aaron/apples", "a1", "0.3.0"), {}); !s) return s;
    inside = together(tx, "i1");
    inside_apart = two_reads(tx, "i1");
    return std::unexpected(core_types::CoreError::internal("rolled back"));
  });
  ASSERT_FALSE(rolled_back);
  EXPECT_NE(inside.find("mod aaron/apples Apples"), std::string::npos) << inside;
  EXPECT_NE(inside.find("a1 i1 aaron/apples 0.3.0"), std::string::npos) << inside;
  EXPECT_EQ(inside, inside_apart);
  EXPECT_EQ(everything(*repo), truth());
  EXPECT_EQ(together(*repo, "i1").find("aaron/apples"), std::string::npos);

  // A damaged mod row: the mods' error, before any version is read.
  const std::string before_damage = together(*repo, "i1");
  sql("UPDATE mod SET pinned_version = '1.2' WHERE slug = 'roads'");
  sql("UPDATE mod_version SET manifest_json = 'not json' WHERE id = 'v1'");
  for (bool kept_before : {true, false}) {
    SCOPED_TRACE(kept_before ? "after a read that kept both" : "on a repository that has read nothing");
    StoreRepo cold(db);
    LibraryRepo& reader = kept_before ? static_cast<LibraryRepo&>(*repo) : cold;
    const std::string damaged = together(reader, "i1");
    EXPECT_TRUE(damaged.starts_with("failed: Internal error: library database holds an invalid pinned version: ")) << damaged;
    StoreRepo apart(db);
    EXPECT_EQ(damaged, two_reads(apart, "i1"));
  }
  // With the mods whole again, the versions' error.
  sql("UPDATE mod SET pinned_version = NULL");
  StoreRepo cold(db);
  StoreRepo apart(db);
  const std::string versions_damaged = together(cold, "i1");
  EXPECT_NE(versions_damaged, before_damage);
  EXPECT_EQ(versions_damaged, two_reads(apart, "i1"));
}

// The first read after another connection's commit is a read of one version, of its files, or of
// many versions at once, with no read of a whole list before it: it answers what was committed.
TEST_F(KeptRecordsTest, AReadOfOneVersionRightAfterAnotherConnectionCommittedSeesTheCommit) {
  auto files_text = [](const std::vector<core_types::StoredVersionFile>& files) {
    std::string out;
    for (const auto& f : files) out += fmt::format("{}:{} ", f.path, f.size);
    return out;
  };
  struct Read {
    const char* name;
    std::function<std::string(LibraryRepo&)> text;
  };
  const std::vector<Read> reads = {
      {"get_version",
       [](LibraryRepo& r) {
         auto v = r.get_version("i1", "v3");
         return v && *v ? version_text(**v) : std::string("not read");
       }},
      {"list_version_files",
       [&](LibraryRepo& r) {
         auto files = r.list_version_files("i1", "v3");
         return files ? files_text(*files) : std::string("not read");
       }},
      {"shared_versions",
       [&](LibraryRepo& r) {
         auto records = r.shared_versions("i1", {"v2", "v3"}, true);
         if (!records || records->size() != 2 || !(*records)[1].version || !(*records)[1].files) return std::string("not read");
         return version_text(*(*records)[1].version) + files_text(*(*records)[1].files);
       }},
  };
  auto other = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(other);
  StoreRepo theirs(*other);
  int round = 0;
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    ASSERT_EQ(everything(*repo), truth());  // everything is kept now
    const std::string before = read.text(*repo);
    auto v = version("i1", "bob/roads", "v3", "1.0.0");
    v.size = 100 + ++round;
    ASSERT_TRUE(theirs.save_version(v, {{fmt::format("roads/written-elsewhere-{}.ini", round), 3, std::nullopt}}));
    StoreRepo fresh(db);
    const std::string committed = read.text(fresh);
    ASSERT_NE(committed, before);
    EXPECT_EQ(read.text(*repo), committed);
  }
}

// A list of versions handed out is the reader's to keep: the writes after it change the list the
// repository keeps (in place while nobody else holds it), never the one already given.
TEST_F(KeptRecordsTest, AListOfVersionsAReaderHoldsStaysAsItWasGiven) {
  auto listed = [](const LibraryRepo::SharedVersions& list) {
    std::string out;
    for (const auto& v : *list) out += version_text(*v);
    return out;
  };
  ASSERT_EQ(everything(*repo), truth());
  auto held = repo->shared_install_versions("i1").value();
  const std::string given = listed(held);
  ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v4", "1.5.0"), {}));
  ASSERT_TRUE(repo->delete_version("i1", "v1"));
  EXPECT_EQ(listed(held), given);
  // Held no longer: the next writes change the kept list itself, which still answers the truth.
  auto after_held = repo->shared_install_versions("i1").value();
  EXPECT_NE(listed(after_held), given);
  held.reset();
  after_held.reset();
  auto v3 = version("i1", "bob/roads", "v3", "1.0.0");
  v3.size = 77;
  ASSERT_TRUE(repo->save_version(v3, {}));
  ASSERT_TRUE(repo->save_mod(mod("i1", "aaron/apples")));
  ASSERT_TRUE(repo->save_version(version("i1", "aaron/apples", "v6", "1.0.0"), {}));
  EXPECT_EQ(everything(*repo), truth());
}

TEST_F(KeptRecordsTest, ARolledBackTransactionLeavesTheKeptRecordsAsTheLibraryIs) {
  const std::string before = everything(*repo);
  auto failed = repo->transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
    if (auto s = tx.save_version(version("i1", "bob/roads", "v5", "1.1.0"), {}); !s) return s;
    auto p = tx.get_profile("p1");
    if (!p) return std::unexpected(p.error());
    (*p)->entries[0].enabled = false;
    if (auto s = tx.save_profile(**p); !s) return s;
    if (auto s = tx.put_setting("keep", json::JsonValue(7)); !s) return s;
    if (auto s = tx.delete_mod("i2", ref("carol/skies")); !s) return s;
    // Read inside, after the writes: the transaction sees its own changes.
    auto inside = everything(tx);
    EXPECT_NE(inside.find("v5 i1 bob/roads 1.1.0"), std::string::npos) << inside;
    EXPECT_NE(inside.find("alice/cars=v2-"), std::string::npos) << inside;
    EXPECT_NE(inside.find("7"), std::string::npos) << inside;
    EXPECT_EQ(inside.find("carol/skies"), std::string::npos) << inside;
    return std::unexpected(core_types::CoreError::internal("stop"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(everything(*repo), before);
  EXPECT_EQ(truth(), before);
}

// The profiles an install reads where the repository keeps them are the reader's to keep: an edit
// made while it holds them changes a copy, and the reader still sees them as they were given.
TEST_F(KeptRecordsTest, ProfilesAReaderHoldsStayAsTheyWereGivenWhileATransactionEditsThem) {
  ASSERT_EQ(everything(*repo), truth());
  std::string given, held_after;
  ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
    auto held = tx.shared_profiles("i1").value();
    for (const auto& p : *held) given += profile_text(p);
    LibraryRepo::ProfileEntryEdits edits;
    edits.replaced.emplace_back(1, core_types::ProfileEntry{ref("bob/roads"), "v3", {}, true, true});
    if (auto s = tx.save_profile_edits("i1", "p1", edits, time_at(18)); !s) return s;
    for (const auto& p : *held) held_after += profile_text(p);
    return {};
  }));
  EXPECT_EQ(held_after, given);
  EXPECT_NE(truth(), given);
  EXPECT_EQ(everything(*repo), truth());
}

// Edits that fail leave the library and what the repository keeps as they were; edits of a
// profile that is not there are refused.
TEST_F(KeptRecordsTest, EditsThatFailChangeNothing) {
  const std::string before = everything(*repo);
  struct Case {
    const char* name;
    std::string profile;
    LibraryRepo::ProfileEntryEdits edits;
  };
  std::vector<Case> cases(4);
  cases[0] = {"a mod added that the profile lists", "p1", {}};
  cases[0].edits.appended.push_back({ref("bob/roads"), "v3", {}, true, false});
  cases[1] = {"a version of another mod", "p2", {}};
  cases[1].edits.replaced.emplace_back(0, core_types::ProfileEntry{ref("bob/roads"), "v9", {}, true, false});
  cases[2] = {"a profile that is not there", "p9", {}};
  cases[2].edits.appended.push_back({ref("alice/cars"), "v1", {}, true, false});
  cases[3] = {"a place past the profile's end", "p1", {}};
  cases[3].edits.replaced.emplace_back(7, core_types::ProfileEntry{ref("alice/cars"), "v1", {}, false, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = repo->transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
      (void)tx.shared_profiles("i1");
      return tx.save_profile_edits("i1", c.profile, c.edits, time_at(19));
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(everything(*repo), before);
    EXPECT_EQ(truth(), before);
  }
}

TEST_F(KeptRecordsTest, AProfileNamingAModTwiceIsRefusedAndTheStoredOneStays) {
  const std::string before = everything(*repo);
  auto p = stored_profile("p1");
  p.entries.push_back(p.entries.front());
  EXPECT_FALSE(repo->save_profile(p));
  EXPECT_EQ(everything(*repo), before);
  EXPECT_EQ(truth(), before);
}

// Entries added to a profile the repository keeps are written without the whole list, and must
// leave the rows (and meet the failures) that saving the whole edited list leaves: each case runs
// both ways on its own copy of the same library.
TEST_F(KeptRecordsTest, EntriesAddedToAKeptProfileLeaveTheRowsOfTheWholeEditedList) {
  ASSERT_TRUE(repo->save_mod(mod("i1", "zed/last")));
  ASSERT_TRUE(repo->save_version(version("i1", "zed/last", "z1", "0.1.0"), {}));
  ASSERT_TRUE(repo->save_mod(mod("i1", "yan/more")));
  ASSERT_TRUE(repo->save_version(version("i1", "yan/more", "y1", "0.2.0"), {}));
  for (int m = 0; m < 9; ++m) {
    ASSERT_TRUE(repo->save_mod(mod("i1", fmt::format("many/m{}", m))));
    ASSERT_TRUE(repo->save_version(version("i1", fmt::format("many/m{}", m), fmt::format("m{}", m), "1.0.0"), {}));
  }
  auto entry = [](std::string_view mod_ref, std::string version_id, bool enabled = true) {
    return core_types::ProfileEntry{ref(mod_ref), std::move(version_id), {}, enabled, false};
  };
  struct Case {
    const char* name;
    std::string profile;
    LibraryRepo::ProfileEntryEdits edits;
    bool saves = true;
  };
  std::vector<Case> cases(9);
  cases[0] = {"one mod added to the active profile", "p1", {}};
  cases[0].edits.appended.push_back(entry("zed/last", "z1"));
  cases[1] = {"two added to another, one locked with options", "p2", {}};
  cases[1].edits.appended.push_back(entry("zed/last", "z1", false));
  cases[1].edits.appended.push_back({ref("yan/more"), "y1", {{"fast", true}, {"color", std::string("red")}}, true, true});
  cases[2] = {"an entry put back as it was, and one added", "p1", {}};
  cases[2].edits.replaced.emplace_back(1, entry("bob/roads", "v3", false));
  cases[2].edits.appended.push_back(entry("yan/more", "y1"));
  cases[3] = {"more added than are looked up one by one", "p2", {}};
  for (int m = 0; m < 9; ++m) cases[3].edits.appended.push_back(entry(fmt::format("many/m{}", m), fmt::format("m{}", m)));
  cases[4] = {"a mod added that the profile lists", "p1", {}, false};
  cases[4].edits.appended.push_back(entry("zed/last", "z1"));
  cases[4].edits.appended.push_back(entry("bob/roads", "v3"));
  cases[5] = {"the same mod added twice", "p2", {}, false};
  cases[5].edits.appended.push_back(entry("zed/last", "z1"));
  cases[5].edits.appended.push_back(entry("zed/last", "z1"));
  cases[6] = {"a mod of another install", "p1", {}, false};
  cases[6].edits.appended.push_back(entry("carol/skies", "v9"));
  cases[7] = {"a version of another mod", "p1", {}, false};
  cases[7].edits.appended.push_back(entry("yan/more", "y1"));
  cases[7].edits.appended.push_back(entry("zed/last", "v1"));
  cases[8] = {"a version that is not there, after many", "p2", {}, false};
  for (int m = 0; m < 9; ++m) cases[8].edits.appended.push_back(entry(fmt::format("many/m{}", m), fmt::format("m{}", m)));
  cases[8].edits.appended.push_back(entry("zed/last", "z9"));

  const auto pristine = dir / "pristine.db";
  sql(fmt::format("VACUUM INTO '{}'", pristine.string()));
  auto rows = [](LibraryDb& library) {
    auto guard = library.lock();
    auto text = guard->conn().query_text(
        "SELECT coalesce((SELECT group_concat(id || ' ' || name || ' ' || is_active || ' ' || created_at || ' ' || "
        "updated_at, '; ') FROM (SELECT * FROM profile ORDER BY id)), '') || ' | ' || "
        "coalesce((SELECT group_concat(profile_id || ' ' || position || ' ' || mod_id || ' ' || version_id || ' ' || "
        "enabled || locked || ' ' || options_json, '; ') FROM (SELECT * FROM profile_entry ORDER BY profile_id, "
        "position)), '')");
    return text ? *text : "<" + text.error().text() + ">";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answers[2], stored[2], read[2];
    for (int way = 0; way < 2; ++way) {
      const auto copy = dir / fmt::format("way{}.db", way);
      std::filesystem::remove(copy);
      std::filesystem::copy_file(pristine, copy);
      auto library = open_library_db(copy, MIGRATIONS);
      ASSERT_TRUE(library);
      StoreRepo theirs(*library);
      auto saved = theirs.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
        // The profiles read where the repository keeps them, as an install reads them first.
        auto shared = tx.shared_profiles("i1");
        if (!shared) return std::unexpected(shared.error());
        shared->reset();
        if (way == 0) return tx.save_profile_edits("i1", c.profile, c.edits, time_at(20));
        return tx.LibraryRepo::save_profile_edits("i1", c.profile, c.edits, time_at(20));
      });
      answers[way] = saved ? "saved" : error_text(saved.error());
      stored[way] = rows(**library);
      auto listed = theirs.list_profiles("i1");
      ASSERT_TRUE(listed);
      for (const auto& p : *listed) read[way] += profile_text(p);
      StoreRepo fresh(*library);
      std::string truth;
      const auto truly = fresh.list_profiles("i1");
      ASSERT_TRUE(truly);
      for (const auto& p : *truly) truth += profile_text(p);
      EXPECT_EQ(read[way], truth) << "way " << way;
    }
    EXPECT_EQ(answers[0] == "saved", c.saves) << answers[0];
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_EQ(read[0], read[1]);
  }
}

}  // namespace
}  // namespace qv::store::test
