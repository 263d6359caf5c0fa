#include <algorithm>
#include <functional>

#include "repo_fixture.hpp"

namespace qv::store {
namespace {

using test::ref;
using test::RepoTest;
using test::time_at;

std::vector<std::string> ids_of(const std::vector<core_types::StoredProfile>& profiles) {
  std::vector<std::string> out;
  for (const auto& p : profiles) out.push_back(p.id);
  return out;
}

TEST_F(RepoTest, ProfileWithEntriesRoundTrips) {
  seed();
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/trees")));
  ASSERT_TRUE(repo->save_version(version("i1", "bob/trees", "t1", "2.0.0"), {}));
  auto p = profile("p1", "i1");
  p.description = "evening";
  p.entries.push_back({ref("bob/trees"), "t1",
                       {{"z", std::vector<std::string>{"a", "b"}}, {"x", true}, {"y", std::string("fast")}}, true, true});
  p.entries.push_back({ref("alice/cars"), "v1", {}, false, false});
  ASSERT_TRUE(repo->save_profile(p));
  EXPECT_EQ(query_text("SELECT options_json FROM profile_entry WHERE position = 0"),
            "{\"x\":true,\"y\":\"fast\",\"z\":[\"a\",\"b\"]}");
  EXPECT_EQ(query_text("SELECT options_json FROM profile_entry WHERE position = 1"), "{}");
  auto read = repo->get_profile("p1");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, p);

  // A save replaces the entries as a whole, in the record's order.
  std::swap(p.entries[0], p.entries[1]);
  p.entries.pop_back();
  p.updated_at = time_at(11);
  ASSERT_TRUE(repo->save_profile(p));
  EXPECT_EQ(**repo->get_profile("p1"), p);
  p.entries.clear();
  ASSERT_TRUE(repo->save_profile(p));
  EXPECT_EQ(query_int("SELECT count(*) FROM profile_entry"), 0);
  EXPECT_FALSE(*repo->get_profile("missing"));
  EXPECT_TRUE(repo->delete_profile("missing"));
}

TEST_F(RepoTest, OneActiveProfilePerInstall) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  ASSERT_TRUE(repo->save_install(install("i2")));
  auto a = profile("a", "i1", time_at(9));
  auto b = profile("b", "i1", time_at(10));
  auto other = profile("o", "i2");
  a.is_active = true;
  other.is_active = true;
  ASSERT_TRUE(repo->save_profile(a));
  ASSERT_TRUE(repo->save_profile(other));
  b.is_active = true;
  ASSERT_TRUE(repo->save_profile(b));
  EXPECT_FALSE((*repo->get_profile("a"))->is_active);
  EXPECT_TRUE((*repo->get_profile("b"))->is_active);
  EXPECT_TRUE((*repo->get_profile("o"))->is_active);
  b.is_active = false;
  ASSERT_TRUE(repo->save_profile(b));
  EXPECT_EQ(query_int("SELECT count(*) FROM profile WHERE install_id = 'i1' AND is_active = 1"), 0);
  EXPECT_EQ(ids_of(*repo->list_profiles("i1")), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RepoTest, ProfilesListByCreationTimeWhateverTheirText) {
  ASSERT_TRUE(repo->save_install(install("i1")));
  ASSERT_TRUE(repo->save_profile(profile("later", "i1", time_at(10, 0, 0, 500))));
  ASSERT_TRUE(repo->save_profile(profile("first", "i1", time_at(10))));
  ASSERT_TRUE(repo->save_profile(profile("b-tie", "i1", time_at(11))));
  ASSERT_TRUE(repo->save_profile(profile("a-tie", "i1", time_at(11))));
  sql("UPDATE profile SET created_at = '2025-03-07T10:00:00Z' WHERE id = 'first'");
  EXPECT_EQ(ids_of(*repo->list_profiles("i1")), (std::vector<std::string>{"first", "later", "a-tie", "b-tie"}));
}

TEST_F(RepoTest, ProfileSaveRefusalsLeaveThePreviousProfile) {
  seed();
  ASSERT_TRUE(repo->save_install(install("i2")));
  ASSERT_TRUE(repo->save_mod(mod("i1", "bob/trees")));
  ASSERT_TRUE(repo->save_version(version("i1", "bob/trees", "t1", "2.0.0"), {}));
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));

  struct Case {
    std::function<void(core_types::StoredProfile&)> change;
    std::string message;
  } cases[] = {
      {[](auto& q) { q.entries.push_back(q.entries[0]); }, "UNIQUE constraint failed"},
      {[](auto& q) { q.entries[0].version_id = "t1"; }, "version t1 does not exist or does not belong to mod"},
      {[](auto& q) { q.entries[0].mod_ref = ref("zed/none"); }, "mod `zed/none in i1` was not found."},
      {[](auto& q) { q.install_id = "i2"; }, "profile p1 belongs to another install"},
      // Now that the stored entries are known: the same mod added again after them.
      {[](auto& q) { q.entries.push_back(q.entries[0]); }, "UNIQUE constraint failed"},
      // The first entry of the list that cannot be written decides: the repeated mod before the
      // version of another mod after it.
      {[](auto& q) {
         q.entries.push_back(q.entries[0]);
         q.entries.push_back({ref("bob/trees"), "v1", {}, true, false});
       },
       "UNIQUE constraint failed"},
  };
  for (const auto& c : cases) {
    auto changed = p;
    changed.name = "changed";
    c.change(changed);
    auto r = repo->save_profile(changed);
    ASSERT_FALSE(r) << c.message;
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
    EXPECT_EQ(**repo->get_profile("p1"), p) << c.message;
  }
}

// Each save leaves the rows a save of the whole list into an empty profile leaves, whether the
// repository still holds the stored entries or reads them again, whatever the change.
TEST_F(RepoTest, ASavedProfileHoldsTheRowsOfItsWholeList) {
  seed();
  std::vector<std::string> refs;
  for (int m = 0; m < 12; ++m) {
    refs.push_back(fmt::format("owner/mod-{:02}", m));
    ASSERT_TRUE(repo->save_mod(mod("i1", refs.back())));
    for (const char* v : {"a", "b"}) {
      ASSERT_TRUE(repo->save_version(version("i1", refs.back(), fmt::format("{}-{}", refs.back(), v),
                                             *v == 'a' ? "1.0.0" : "2.0.0"),
                                     {}));
    }
  }
  // The rows of a profile's entries in position order: "position mod version flags options".
  auto entry_rows = [&](const std::string& profile_id) {
    return query_text(fmt::format(
        "SELECT group_concat(r, char(10)) FROM (SELECT e.position || ' ' || m.owner || '/' || m.slug || ' ' || "
        "e.version_id || ' ' || e.enabled || e.locked || ' ' || e.options_json AS r FROM profile_entry e "
        "JOIN mod m ON m.id = e.mod_id WHERE e.profile_id = '{}' ORDER BY e.position)",
        profile_id));
  };
  auto whole = profile("whole", "i1");
  for (const auto& r : refs) whole.entries.push_back({test::ref(r), r + "-a", {}, true, false});

  using Change = std::function<void(core_types::StoredProfile&)>;
  const std::pair<const char*, Change> changes[] = {
      {"one switched off", [](auto& p) { p.entries[5].enabled = false; }},
      {"one added at the end", [&](auto& p) { p.entries.push_back({ref("alice/cars"), "v1", {{"x", true}}, true, false}); }},
      {"the last moved to the top", [](auto& p) { std::rotate(p.entries.rbegin(), p.entries.rbegin() + 1, p.entries.rend()); }},
      {"two swapped", [](auto& p) { std::swap(p.entries[2], p.entries[9]); }},
      {"one taken out", [](auto& p) { p.entries.erase(p.entries.begin() + 3); }},
      {"every one locked, in reverse", [](auto& p) {
         std::reverse(p.entries.begin(), p.entries.end());
         for (auto& e : p.entries) e.locked = true;
       }},
      {"a version and options changed", [](auto& p) {
         p.entries[0].version_id = p.entries[0].mod_ref.to_string() + "-b";
         p.entries[0].options = {{"mode", std::string("fast")}};
       }},
      {"every one taken out", [](auto& p) { p.entries.clear(); }},
      {"all back", [&](auto& p) { p.entries = whole.entries; }},
  };
  for (const bool known : {true, false}) {
    auto p = whole;
    p.id = known ? "known" : "read";
    ASSERT_TRUE(repo->save_profile(p));
    for (const auto& [name, change] : changes) {
      change(p);
      if (known) {
        ASSERT_TRUE(repo->list_profiles("i1"));
      } else {
        sql("UPDATE profile SET name = name");  // past the repository: what it held goes
      }
      ASSERT_TRUE(repo->save_profile(p)) << name;
      auto fresh = p;
      fresh.id = "fresh";
      ASSERT_TRUE(repo->delete_profile("fresh"));
      ASSERT_TRUE(repo->save_profile(fresh));
      EXPECT_EQ(entry_rows(p.id), entry_rows("fresh")) << name << (known ? " (known)" : " (read)");
      EXPECT_EQ(StoreRepo(db).get_profile(p.id).value().value(), p) << name;
    }
  }
}

TEST_F(RepoTest, StoredOptionsThatAreNoOptionValuesFailTheRead) {
  seed();
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  for (const char* bad : {"{\"x\":1}", "[]"}) {
    sql(fmt::format("UPDATE profile_entry SET options_json = '{}'", bad));
    auto r = repo->list_profiles("i1");
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message().find("invalid profile options"), std::string::npos) << r.error().message();
  }
  // A save writes the entry anew over what does not read back.
  ASSERT_TRUE(repo->save_profile(p));
  EXPECT_EQ(query_text("SELECT options_json FROM profile_entry"), "{}");
  EXPECT_EQ(repo->list_profiles("i1").value().at(0), p);
}

// A save leaves exactly the entries of its list, also where a stored entry does not read back
// because its mod's row no longer gives a reference.
TEST_F(RepoTest, ASaveDropsAStoredEntryWhoseModGivesNoReference) {
  seed();
  for (const char* r : {"bob/trees", "carl/rocks"}) {
    ASSERT_TRUE(repo->save_mod(mod("i1", r)));
    ASSERT_TRUE(repo->save_version(version("i1", r, std::string(r) + "-1", "2.0.0"), {}));
  }
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  p.entries.push_back({ref("bob/trees"), "bob/trees-1", {}, true, false});
  p.entries.push_back({ref("carl/rocks"), "carl/rocks-1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  sql("UPDATE mod SET owner = 'Not A Reference!' WHERE slug = 'trees'");
  ASSERT_FALSE(repo->get_profile("p1"));
  p.entries.erase(p.entries.begin() + 1);
  ASSERT_TRUE(repo->save_profile(p));
  EXPECT_EQ(query_text("SELECT group_concat(position, ',') FROM (SELECT position FROM profile_entry ORDER BY position)"),
            "0,1");
  EXPECT_EQ(repo->get_profile("p1").value().value(), p);
}

}  // namespace
}  // namespace qv::store
