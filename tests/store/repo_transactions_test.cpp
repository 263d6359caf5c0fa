#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/store/recovery.hpp"
#include "repo_fixture.hpp"

namespace qv::store {
namespace {

using test::ref;
using test::RepoTest;
namespace fs = std::filesystem;

json::JsonValue json_of(std::string_view text) { return *json::parse(text); }

core_types::CoreResult<void> put(core_types::LibraryRepo& r, const std::string& key, int value) {
  return r.put_setting(key, json::JsonValue(value));
}

TEST_F(RepoTest, SettingsKeepJsonValues) {
  EXPECT_FALSE(*repo->get_setting("app.installId"));
  ASSERT_TRUE(repo->put_setting("app.installId", json::JsonValue("abc")));
  EXPECT_EQ(**repo->get_setting("app.installId"), json::JsonValue("abc"));
  ASSERT_TRUE(repo->put_setting("app.installId", json::JsonValue(5)));
  EXPECT_EQ(query_int("SELECT count(*) FROM setting"), 1);
  EXPECT_EQ(query_text("SELECT value_json FROM setting"), "5");
  ASSERT_TRUE(repo->put_setting("obj", json_of(R"({"b": 1, "a": 2})")));
  EXPECT_EQ(query_text("SELECT value_json FROM setting WHERE key = 'obj'"), "{\"a\":2,\"b\":1}");
  EXPECT_EQ(**repo->get_setting("obj"), json_of(R"({"a":2,"b":1})"));
  // A value whose objects were built to be written in the order given (a record in its field
  // order) is stored in key order all the same, nested objects included.
  const json::JsonValue inner(json::Object::in_given_order({{"z", json::JsonValue(1)}, {"y", json::JsonValue(2)}}));
  json::Array list;
  list.push_back(inner);
  const json::JsonValue record(json::Object::in_given_order({{"theme", json::JsonValue("dark")}, {"list", json::JsonValue(list)}, {"autoDeploy", json::JsonValue(true)}}));
  ASSERT_EQ(json::to_compact(record), R"({"theme":"dark","list":[{"z":1,"y":2}],"autoDeploy":true})");
  ASSERT_TRUE(repo->put_setting("record", record));
  EXPECT_EQ(query_text("SELECT value_json FROM setting WHERE key = 'record'"),
            R"({"autoDeploy":true,"list":[{"y":2,"z":1}],"theme":"dark"})");
  EXPECT_EQ(**repo->get_setting("record"), json_of(R"({"autoDeploy":true,"list":[{"y":2,"z":1}],"theme":"dark"})"));
  ASSERT_TRUE(repo->put_setting("null", json::JsonValue()));
  EXPECT_TRUE(*repo->get_setting("null"));

  sql("UPDATE setting SET value_json = 'not json' WHERE key = 'obj'");
  auto bad = repo->get_setting("obj");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("Internal error: library database: JSON value for `obj` is invalid: "))
      << bad.error().message();
  EXPECT_EQ(query_text("SELECT value_json FROM setting WHERE key = 'obj'"), "not json");
}

TEST_F(RepoTest, FailedTransactionLeavesNoTrace) {
  int calls = 0;
  auto r = repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    ++calls;
    EXPECT_TRUE(put(tx, "a", 1));
    EXPECT_EQ(**tx.get_setting("a"), json::JsonValue(1));
    EXPECT_FALSE(*tx.data_version());
    return std::unexpected(core_types::CoreError::conflict("stop"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core_types::CoreError::conflict("stop"));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(*repo->get_setting("a"));
  ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) { return put(tx, "a", 2); }));
  EXPECT_EQ(**repo->get_setting("a"), json::JsonValue(2));
}

TEST_F(RepoTest, FailedNestedSavepointUndoesOnlyItsOwnWrites) {
  auto r = repo->transaction([&](core_types::LibraryRepo& outer) -> core_types::CoreResult<void> {
    EXPECT_TRUE(put(outer, "outer", 1));
    auto middle = outer.transaction([&](core_types::LibraryRepo& mid) -> core_types::CoreResult<void> {
      EXPECT_TRUE(put(mid, "middle", 1));
      auto inner = mid.transaction([&](core_types::LibraryRepo& in) -> core_types::CoreResult<void> {
        EXPECT_TRUE(put(in, "inner", 1));
        EXPECT_TRUE(put(in, "outer", 99));
        return std::unexpected(core_types::CoreError::validation("inner fails"));
      });
      EXPECT_FALSE(inner);
      EXPECT_EQ(inner.error().message(), "inner fails");
      return {};
    });
    EXPECT_TRUE(middle);
    return {};
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(**repo->get_setting("outer"), json::JsonValue(1));
  EXPECT_TRUE(*repo->get_setting("middle"));
  EXPECT_FALSE(*repo->get_setting("inner"));
}

TEST_F(RepoTest, VersionStillNamedAtCommitFailsTheTransaction) {
  seed();
  auto p = profile("p1", "i1");
  p.entries.push_back({ref("alice/cars"), "v1", {}, true, false});
  ASSERT_TRUE(repo->save_profile(p));
  auto r = repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    EXPECT_TRUE(put(tx, "touched", 1));
    return tx.delete_version("i1", "v1");
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core_types::error_kind::Conflict>());
  EXPECT_NE(r.error().message().find("FOREIGN KEY constraint failed"), std::string::npos) << r.error().message();
  EXPECT_TRUE(*repo->get_version("i1", "v1"));
  EXPECT_FALSE(*repo->get_setting("touched"));

  // Dropping the entry in the same transaction lets it commit.
  ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    if (auto d = tx.delete_version("i1", "v1"); !d) return d;
    auto q = p;
    q.entries.clear();
    return tx.save_profile(q);
  }));
  EXPECT_FALSE(*repo->get_version("i1", "v1"));
}

TEST_F(RepoTest, ChangeTokenFollowsLibraryWrites) {
  auto t1 = **repo->data_version();
  EXPECT_EQ(**repo->data_version(), t1);
  ASSERT_TRUE(repo->list_installs());
  EXPECT_EQ(**repo->data_version(), t1);
  ASSERT_TRUE(repo->save_install(install("i1")));
  auto t2 = **repo->data_version();
  EXPECT_NE(t2, t1);
  ASSERT_TRUE(repo->delete_install("missing"));
  EXPECT_EQ(**repo->data_version(), t2);
}

TEST_F(RepoTest, NativeStorageBackupIsMadeOnce) {
  ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) { return tx.backup_native_storage(); }));
  EXPECT_FALSE(*repo->get_setting("native.storage-v1-backup"));
  ASSERT_TRUE(repo->backup_native_storage());
  auto record = **repo->get_setting("native.storage-v1-backup");
  const std::string* path = record.find("path")->as_string();
  ASSERT_NE(path, nullptr);
  std::string name = std::filesystem::path(*path).filename().string();
  EXPECT_TRUE(name.starts_with("library.db.bak-native-v1-")) << name;
  EXPECT_EQ(name.size(), std::string("library.db.bak-native-v1-20250314T093015.123456789").size());
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_EQ(query_text("SELECT value_json FROM setting WHERE key = 'native.storage-v1-backup'"),
            "{\"path\":" + json::to_compact(json::JsonValue(*path)) + ",\"schema\":1}");
  ASSERT_TRUE(repo->backup_native_storage());
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    copies += e.path().filename().string().starts_with("library.db.bak-native-v1-");
  }
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(list_snapshots(dir / "library.db").empty());
}

TEST_F(RepoTest, ReadFromAnotherThreadWaitsForTheTransaction) {
  std::atomic<bool> inside{false};
  std::atomic<bool> reader_done{false};
  std::optional<json::JsonValue> seen;
  std::thread reader;
  ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    inside = true;
    reader = std::thread([&] {
      auto v = repo->get_setting("k");
      if (v) seen = *v;
      reader_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reader_done);
    return put(tx, "k", 7);
  }));
  reader.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, json::JsonValue(7));
}

TEST_F(RepoTest, LockLeftByAnAbnormalEndStaysPoisoned) {
  EXPECT_THROW((void)repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    (void)put(tx, "a", 1);
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  auto r = repo->get_setting("a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Internal error: library database: database connection lock poisoned");
  EXPECT_FALSE(repo->save_install(install("i1")));
  EXPECT_FALSE(repo->data_version());
  // Nothing of the abandoned transaction reached the file.
  auto other = Connection::open(dir / "library.db", OpenMode::ReadWrite);
  EXPECT_EQ(*other->query_int64("SELECT count(*) FROM setting"), 0);
}

// A child process writes inside a transaction and is killed before it commits: the library opens
// consistent, without the child's writes, and keeps what was committed before.
TEST(KilledWriter, LeavesTheLibraryConsistent) {
  test::TempDir dir;
  fs::path path = dir / "library.db";
  {
    auto db = open_library_db(path, MIGRATIONS);
    ASSERT_TRUE(db);
    StoreRepo repo(*db);
    ASSERT_TRUE(repo.put_setting("committed", json::JsonValue(1)));
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto db = open_library_db(path, MIGRATIONS);
    if (!db) _exit(2);
    StoreRepo repo(*db);
    (void)repo.transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
      for (int i = 0; i < 2000; ++i) (void)tx.put_setting("child." + std::to_string(i), json::JsonValue(std::string(200, 'x')));
      char c = 'r';
      (void)!write(ready[1], &c, 1);
      while (true) pause();  // killed here, inside the transaction
      return {};
    });
    _exit(3);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto opened = restore_library_db(path);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_FALSE(opened->restored);
  EXPECT_TRUE(integrity_problems(*opened->db)->empty());
  StoreRepo repo(opened->db);
  EXPECT_EQ(**repo.get_setting("committed"), json::JsonValue(1));
  EXPECT_FALSE(*repo.get_setting("child.0"));
  ASSERT_TRUE(repo.put_setting("after", json::JsonValue(2)));
}

}  // namespace
}  // namespace qv::store
