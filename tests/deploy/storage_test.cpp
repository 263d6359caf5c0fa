#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "fault_fs.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::write_text;

// The preflight's look at the lock: "here", "free" or the error's text.
std::string look(Fs& fs, const Path& root, const Path& game_root) {
  auto r = StagingLock::held_here(fs, root, game_root);
  if (!r) return r.error().to_text();
  return *r ? "here" : "free";
}

TEST(StagingLockTest, SecondAcquireFailsInSameProcessAndReleaseFreesIt) {
  TempDir dir;
  Fs& fs = *linux_fs();
  Path root = dir / "staging/inst";  // missing: created with its parents
  auto first = StagingLock::acquire(fs, root, dir / "game");
  ASSERT_TRUE(first) << first.error().to_text();
  EXPECT_TRUE(std::filesystem::exists(root / ".quorvel.lock"));
  auto second = StagingLock::acquire(fs, root, dir / "game");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_text(), "another Quorvel instance is using this game folder");
  // The preflight's look tells this process's holder from another one's, and takes nothing.
  EXPECT_EQ(look(fs, root, dir / "game"), "here");
  first->release();
  EXPECT_EQ(look(fs, root, dir / "game"), "free");
  EXPECT_TRUE(StagingLock::acquire(fs, root, dir / "game"));
  EXPECT_TRUE(std::filesystem::exists(root / ".quorvel.lock"));
  // Moved, the value still holds the lock; dropped, it gives it back.
  {
    auto held = StagingLock::acquire(fs, root, dir / "game");
    ASSERT_TRUE(held);
    StagingLock moved = std::move(*held);
    EXPECT_EQ(look(fs, root, dir / "game"), "here");
    EXPECT_FALSE(StagingLock::acquire(fs, root, dir / "game"));
  }
  EXPECT_EQ(look(fs, root, dir / "game"), "free");
}

// The preflight looks at the lock while this process's deploys take and drop it on other
// threads: the look never makes one of them fail, and never takes this process for another.
TEST(StagingLockTest, ALookAtTheLockNeverFailsThisProcesssHolder) {
  TempDir dir;
  Fs& fs = *linux_fs();
  const Path root = dir / "staging";
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread looking([&] {
    while (!done.load()) {
      if (!StagingLock::held_here(fs, root, dir / "game")) refused.fetch_add(1);
    }
  });
  int failed = 0;
  for (int i = 0; i < 3000; ++i) {
    if (!StagingLock::acquire(fs, root, dir / "game")) ++failed;
  }
  done.store(true);
  looking.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(refused.load(), 0);
}

TEST(StagingLockTest, HolderInAnotherProcessAndItsDeathBySigkill) {
  TempDir dir;
  Path root = dir / "staging";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = StagingLock::acquire(*linux_fs(), root, dir / "game");
    char c = lock ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  auto busy = StagingLock::acquire(*linux_fs(), root, dir / "game");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), DeployError::Kind::AnotherInstance);
  auto looked = StagingLock::held_here(*linux_fs(), root, dir / "game");
  ASSERT_FALSE(looked);
  EXPECT_EQ(looked.error().kind(), DeployError::Kind::AnotherInstance);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(look(*linux_fs(), root, dir / "game"), "free");
  EXPECT_TRUE(StagingLock::acquire(*linux_fs(), root, dir / "game"));
  close(ready[0]);
  close(ready[1]);
}

TEST(StagingLockTest, RootThatIsAFile) {
  TempDir dir;
  write_text(dir / "file", "x");
  auto r = StagingLock::acquire(*linux_fs(), dir / "file", dir / "game");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::Io);
  EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "create staging root");
}

// A failure of the lock call itself says so; one of opening the lock file says that.
TEST(StagingLockTest, FailuresNameTheStepThatFailed) {
  struct Case {
    int code;
    DeployError::Kind kind;
    std::string context;
  };
  const std::vector<Case> cases = {
      {EWOULDBLOCK, DeployError::Kind::AnotherInstance, ""},
      {ENOLCK, DeployError::Kind::Io, "lock staging root"},
      {EINVAL, DeployError::Kind::Io, "lock staging root"},
      {EACCES, DeployError::Kind::Io, "open lock file"},
      {ENOENT, DeployError::Kind::Io, "open lock file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FaultFs fs(linux_fs());
    fs.set_injector([&](std::uint64_t, FsCall call, const Path&) -> std::optional<IoError> {
      if (call == FsCall::Lock) return IoError::from_errno(c.code);
      return std::nullopt;
    });
    auto r = StagingLock::acquire(fs, dir / "staging", dir / "game");
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().kind(), c.kind) << c.code;
    const auto* io = r.error().get_if<DeployError::Io>();
    EXPECT_EQ(io ? io->context : "", c.context) << c.code;
  }
}

// A staging root in a folder another user could change is refused before anything is locked or
// read there, with what to do; the folders the lock makes for it are the only ones made.
TEST(StagingLockTest, AStagingRootAnotherUserCanChangeIsRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "QuorvelData");
  ASSERT_EQ(::chmod((dir.path() / "QuorvelData").c_str(), 0777), 0);
  auto r = StagingLock::acquire(*linux_fs(), dir / "QuorvelData/inst", dir / "game");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::UnsafeStagingRoot);
  const std::string text = fmt::format(
      "The library folder {0}/QuorvelData/inst can't be used safely: other users can write to {0}/QuorvelData, and so "
      "change what the app writes and deletes through it. Move the library folder to a folder of your own, or take "
      "their write access to {0}/QuorvelData away (chmod go-w).",
      dir.path().string());
  EXPECT_EQ(r.error().to_text(), text);
  EXPECT_EQ(r.error().to_core_error().message(), "Permission denied: " + text);
  EXPECT_FALSE(std::filesystem::exists(dir / "QuorvelData/inst/.quorvel.lock"));
  // Made safe, it is taken.
  ASSERT_EQ(::chmod((dir.path() / "QuorvelData").c_str(), 0755), 0);
  EXPECT_TRUE(StagingLock::acquire(*linux_fs(), dir / "QuorvelData/inst", dir / "game"));
}

class JournalStorageTest : public ::testing::Test {
 protected:
  TempDir dir;
  Fs& fs = *linux_fs();
  Path staging = dir / "staging";
  Path jdir = staging / "journal";

  std::string read_error(const std::string& deployed_json) {
    write_text(jdir / "deployed.json", deployed_json);
    auto r = read_deployed_journal(fs, jdir);
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().to_text();
  }
  std::string pending_error(const std::string& json) {
    write_text(jdir / "pending.json", json);
    auto r = read_pending_deploy(fs, jdir);
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().to_text();
  }
};

std::string journal_json(int version, const std::string& files = "{}", const std::string& extra = "") {
  return R"({"formatVersion":)" + std::to_string(version) +
         R"(,"installId":"i","gameRoot":"/g","updatedAt":"t")" + extra + R"(,"files":)" + files + "}";
}

std::string plain_entry(const std::string& rel = "a", const std::string& more = "") {
  return R"({"root":"game","rel":")" + rel + R"(","target":"/g/a","source":"/s/a","method":"copy","size":1,"modRef":"o/s","versionId":"v")" +
         more + "}";
}

TEST_F(JournalStorageTest, MissingEmptyAndUnsupported) {
  EXPECT_EQ(read_deployed_journal(fs, jdir).value(), std::nullopt);
  EXPECT_EQ(read_error(""), "deployment journal is unreadable: " + (jdir / "deployed.json").string() +
                                ": EOF while parsing a value at line 1 column 0");
  for (int v : {0, 3})
    EXPECT_EQ(read_error(journal_json(v)),
              "deployment journal is unreadable: Unsupported deployment journal format; use an app that supports "
              "this journal");
  for (int v : {1, 2}) {
    write_text(jdir / "deployed.json", journal_json(v));
    EXPECT_TRUE(read_deployed_journal(fs, jdir)) << v;
  }
}

TEST_F(JournalStorageTest, OwnershipRule) {
  EXPECT_NE(read_error(journal_json(2, R"({"game:/a":{"root":"game","rel":"a","target":"/g/a","source":"/s/a","method":"copy","size":1,"modRef":null,"versionId":"v"}})"))
                .find("Invalid generated ownership or recovery payload in deployment journal"),
            std::string::npos);
  const std::string digest = "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4";
  auto generated = [&](const std::string& sha) {
    return journal_json(2, R"({"game:/quorvel/session/native-plugins.json":{"root":"game","rel":"quorvel/session/native-plugins.json","target":"/g/quorvel/session/native-plugins.json","source":"/s/generated/x/native-plugins.json","method":"copy","size":2,"sha256":")" +
                               sha + R"(","modRef":null,"versionId":null,"requested":"copy","generated":{"key":"native-plugins-v1","bytes":[104,105]}}})");
  };
  write_text(jdir / "deployed.json", generated(digest));
  EXPECT_TRUE(read_deployed_journal(fs, jdir));
  // The generated file's digest must be written as the engine writes it: the same digest in upper
  // case is refused.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(read_error(generated(upper)),
            "deployment journal is unreadable: Invalid generated ownership or recovery payload in deployment journal");
  const std::string of_other_bytes = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_NE(read_error(generated(of_other_bytes)).find("Invalid generated ownership"), std::string::npos);
}

TEST_F(JournalStorageTest, FieldsReadBackAreCheckedAsOutsideInput) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {journal_json(2, "{}", R"(,"deployId":"a/b")"), "invalid deploy id `a/b`"},
      {journal_json(2, "{}", R"(,"deployId":"..")"), "invalid deploy id `..`"},
      {journal_json(2, R"({"game:/a":)" + plain_entry("../escape") + "}"), "invalid relative path `../escape`"},
      {journal_json(2, R"({"game:/a":)" + plain_entry("a", R"(,"backup":"/etc/passwd")") + "}"),
       "backup path /etc/passwd is outside the install's backup folder"},
      {journal_json(2, R"({"game:/a":)" + plain_entry("a", R"(,"backup":")" + (staging / "backups/../../x").string() + R"(")") + "}"),
       "is outside the install's backup folder"},
      {journal_json(2, "{}", R"(,"createdDirs":["/g/../etc"])"), "invalid created folder /g/../etc"},
  };
  for (const auto& [json, text] : cases) EXPECT_NE(read_error(json).find(text), std::string::npos) << json;
  write_text(jdir / "deployed.json",
             journal_json(2, R"({"game:/a":)" + plain_entry("a", R"(,"backup":")" + (staging / "backups/d/game/a").string() + R"(")") + "}"));
  EXPECT_TRUE(read_deployed_journal(fs, jdir));
}

// The journal read last is handed out again while its file is unchanged, and read afresh (and
// checked again) once another file is put in its place or the file itself is changed.
TEST_F(JournalStorageTest, AKeptJournalLastsAsLongAsItsFile) {
  write_text(jdir / "deployed.json", journal_json(2, R"({"game:/a":)" + plain_entry("a") + "}"));
  auto first = read_deployed_journal_kept(fs, jdir);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().to_text());
  auto again = read_deployed_journal_kept(fs, jdir);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  // Written beside and renamed over, as the engine writes it.
  write_text(jdir / "next.json", journal_json(2, R"({"game:/b":)" + plain_entry("b") + "}"));
  std::filesystem::rename((jdir / "next.json").std_path(), (jdir / "deployed.json").std_path());
  auto renamed = read_deployed_journal_kept(fs, jdir);
  ASSERT_TRUE(renamed && *renamed);
  EXPECT_TRUE((*renamed)->files.contains("game:/b"));
  EXPECT_FALSE((*renamed)->files.contains("game:/a"));
  // Changed in place to a journal the reading refuses.
  write_text(jdir / "deployed.json", journal_json(3));
  EXPECT_FALSE(read_deployed_journal_kept(fs, jdir));
  std::filesystem::remove((jdir / "deployed.json").std_path());
  auto gone = read_deployed_journal_kept(fs, jdir);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, nullptr);
}

// Reads of the same journal and core.json at once (the start-up recovery and the page's first
// preview) share one decoding: each reader gets the same journal and the same sources. A file that
// does not read gives each reader its own error, as reading it alone does.
TEST_F(JournalStorageTest, ReadsOfTheSameFileAtOnceShareOneDecoding) {
  std::string files = "{";
  std::string sources = "{";
  for (int i = 0; i < 4000; ++i) {
    const std::string rel = "mods/f" + std::to_string(i);
    files += (i ? ",\n" : "\n") + std::string(R"(  "game:/)") + rel + R"(": )" + plain_entry(rel);
    sources += (i ? ",\n" : "\n") + std::string(R"(  "/s/)") + rel + R"(": {"stagingPath": "/s", "path": ")" + rel + R"("})";
  }
  files += "\n}";
  sources += "\n}";
  write_text(jdir / "deployed.json", journal_json(2, files));
  write_text(jdir / "core.json", R"({"profile": "p", "roots": {}, "sources": )" + sources + "}");
  struct Case {
    const char* name;
    std::string deployed;
    std::string error;  // none: every reader gets the same journal
  };
  const std::vector<Case> cases = {
      {"a journal that reads", journal_json(2, files), ""},
      {"a journal refused", journal_json(3, files),
       "deployment journal is unreadable: Unsupported deployment journal format; use an app that supports this "
       "journal"},
  };
  for (const auto& c : cases) {
    // Put in place as the engine writes it: a new file each time.
    write_text(jdir / "next.json", c.deployed);
    std::filesystem::rename((jdir / "next.json").std_path(), (jdir / "deployed.json").std_path());
    constexpr int kReaders = 6;
    std::vector<DeployResult<std::shared_ptr<const Journal>>> journals(kReaders, std::shared_ptr<const Journal>());
    std::vector<std::shared_ptr<const Sidecar>> sidecars(kReaders);
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&, r] {
        ++ready;
        while (ready.load() < kReaders) {
        }
        journals[r] = read_deployed_journal_kept(fs, jdir);
        sidecars[r] = load_sidecar(fs, staging);
      });
    }
    for (auto& t : readers) t.join();
    for (int r = 0; r < kReaders; ++r) {
      ASSERT_EQ(sidecars[r]->sources.size(), 4000u) << c.name;
      EXPECT_EQ(sidecars[r].get(), sidecars[0].get()) << c.name << " " << r;
      if (!c.error.empty()) {
        ASSERT_FALSE(journals[r]) << c.name;
        EXPECT_EQ(journals[r].error().to_text(), c.error) << c.name;
        continue;
      }
      ASSERT_TRUE(journals[r] && *journals[r]) << c.name << (journals[r] ? "" : journals[r].error().to_text());
      EXPECT_EQ((*journals[r])->files.size(), 4000u) << c.name;
      EXPECT_EQ(journals[r]->get(), journals[0]->get()) << c.name << " " << r;
    }
  }
}

TEST_F(JournalStorageTest, PendingJournalChecks) {
  const std::string prev = R"("previous":{"formatVersion":2,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{}})";
  auto pending = [&](const std::string& ops, int completed, const std::string& results, const std::string& prev_json) {
    return R"({"formatVersion":2,"deployId":"d","installId":"i","status":"applying","startedAt":"t",)" + prev_json +
           R"(,"ops":)" + ops + R"(,"completed":)" + std::to_string(completed) + R"(,"results":)" + results + "}";
  };
  const std::string op = R"({"key":"game:/a","target":"/g/a","new":)" +
                         std::string(R"({"root":"game","rel":"a","source":"/s/a","size":1,"modRef":"o/s","versionId":"v"})") +
                         R"(,"reason":"changed"})";
  EXPECT_NE(pending_error(pending("[" + op + "]", 1, "[]", prev)).find("1 operations completed but 0 results recorded"),
            std::string::npos);
  EXPECT_NE(pending_error(pending(R"([{"key":"k","target":"/g/a","new":null,"prev":null,"reason":"changed"}])", 0, "[]", prev))
                .find("has neither new nor previous file"),
            std::string::npos);
  EXPECT_EQ(pending_error(pending("[]", 0, "[]", R"("previous":{"formatVersion":3,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{}})")),
            "deployment journal is unreadable: Unsupported pending deployment journal format");
  write_text(jdir / "pending.json", pending("[" + op + "]", 0, "[]", prev));
  auto ok = read_pending_deploy(fs, jdir);
  ASSERT_TRUE(ok) << ok.error().to_text();
  EXPECT_EQ((*ok)->ops.size(), 1u);
  // A folder named pending.json exists but can't be read.
  std::filesystem::remove(jdir / "pending.json");
  std::filesystem::create_directories(jdir / "pending.json");
  EXPECT_TRUE(pending_deploy_exists(fs, jdir));
  auto err = read_pending_deploy(fs, jdir);
  ASSERT_FALSE(err);
  EXPECT_EQ(std::get<DeployError::Io>(err.error().value).context, "read journal");
  std::filesystem::remove(jdir / "pending.json");
  EXPECT_TRUE(remove_pending_deploy(fs, jdir));
  EXPECT_TRUE(remove_pending_deploy(fs, jdir));
}

// Removing pending.json is one plain deletion: nothing else on disk is touched, whatever else
// fails, and nothing is logged.
TEST_F(JournalStorageTest, RemovingThePendingJournalIsOnePlainDeletion) {
  write_text(jdir / "pending.json", "{}");
  FaultFs faulty(linux_fs());
  std::vector<FsCall> mutating;
  faulty.set_injector([&](std::uint64_t, FsCall call, const Path&) -> std::optional<IoError> {
    if (is_mutating(call)) mutating.push_back(call);
    if (call == FsCall::FsyncDir) return IoError::from_errno(EIO);
    return std::nullopt;
  });
  platform::LogCapture logs;
  ASSERT_TRUE(remove_pending_deploy(faulty, jdir));
  EXPECT_FALSE(std::filesystem::exists(jdir / "pending.json"));
  EXPECT_EQ(mutating, std::vector<FsCall>{FsCall::Unlink});
  EXPECT_TRUE(logs.records().empty());
}

// A pending deploy holds the journal it continues whole, and each op its previous entry: what is
// read back is what was written, whatever has become of deployed.json since (gone, cut short,
// another deploy's). A pending journal of the earlier form that named its previous files in
// deployed.json instead is not one this version reads.
TEST_F(JournalStorageTest, APendingDeployReadsBackWholeWhateverDeployedJsonHolds) {
  auto entry = [&](const std::string& rel, std::optional<Path> backup = std::nullopt) {
    DeployedFile f;
    f.root = "game";
    f.rel = rel;
    f.target = "/g/" + rel;
    f.source = "/s/" + rel;
    f.method = DeployMethod::Hardlink;
    f.size = 3;
    f.modified_ms = 7;
    f.mod_ref = "o/s";
    f.version_id = "v";
    f.backup = std::move(backup);
    return f;
  };
  Journal previous = test::fresh_journal();
  previous.game_root = "/g";
  previous.deploy_id = "d1";
  previous.files["game:/a"] = entry("a", staging / "backups/d1/game/a");
  previous.files["game:/b"] = entry("b");
  previous.created_dirs.insert(Path("/g/made"));
  ASSERT_TRUE(write_deployed_journal(fs, jdir, previous));

  PendingDeploy p;
  p.deploy_id = "d2";
  p.install_id = previous.install_id;
  p.started_at = "t";
  p.previous = previous;
  DesiredFile c{"game", "c", "/s/c", 1, std::nullopt, "o/s", "v", DeployMethod::Copy, std::nullopt};
  p.ops.push_back(DeployOp{"game:/a", "/g/a", std::nullopt, previous.files["game:/a"], OpReason::Changed, std::nullopt});
  p.ops.push_back(DeployOp{"game:/b", "/g/b", c, previous.files["game:/b"], OpReason::Changed, std::nullopt});
  p.ops.push_back(DeployOp{"game:/c", "/g/c", c, std::nullopt, OpReason::Changed, true});
  OpResult stale;
  stale.key = "game:/a";
  stale.stale_backups.push_back(staging / "backups/d1/game/a");
  OpResult placed;
  placed.key = "game:/b";
  placed.method = DeployMethod::Copy;
  placed.modified_ms = 9;
  placed.created_dirs.push_back("/g/new");
  p.results = {stale, placed};
  p.completed = 2;

  ASSERT_TRUE(write_pending_deploy(fs, jdir, p));
  const std::string text = test::read_text(jdir / "pending.json");
  EXPECT_TRUE(text.starts_with(R"({"formatVersion":2,"deployId":"d2")")) << text;
  EXPECT_NE(text.find(R"("files":{"game:/a":{"root":"game","rel":"a","target":"/g/a","source":"/s/a")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("key":"game:/a","target":"/g/a","new":null,"prev":{"root":"game")"), std::string::npos);
  EXPECT_EQ(text.find("previousFiles"), std::string::npos);

  Journal other = previous;
  other.deploy_id = "d9";
  other.files.erase("game:/b");
  const std::string older = test::journal_text(other).value();
  const std::vector<std::pair<std::string, std::optional<std::string>>> deployed = {
      {"deployed.json as it was", test::journal_text(previous).value()},
      {"deployed.json gone", std::nullopt},
      {"deployed.json cut short", older.substr(0, older.size() / 2)},
      {"deployed.json of another deploy", older}};
  for (const auto& [name, bytes] : deployed) {
    std::filesystem::remove(jdir / "deployed.json");
    if (bytes) write_text(jdir / "deployed.json", *bytes);
    auto back = read_pending_deploy(fs, jdir);
    ASSERT_TRUE(back) << name << ": " << back.error().to_text();
    EXPECT_EQ(**back, p) << name;
    // Written again from what was read, it is the same file.
    ASSERT_TRUE(write_pending_deploy(fs, jdir, **back)) << name;
    EXPECT_EQ(test::read_text(jdir / "pending.json"), text) << name;
  }

  const std::string earlier =
      R"({"formatVersion":3,"deployId":"d2","installId":"inst","status":"applying","startedAt":"t",)"
      R"("previous":{"formatVersion":2,"installId":"inst","gameRoot":"/g","deployId":"d1","updatedAt":"t",)"
      R"("files":{},"createdDirs":[]},"previousFiles":{"deployId":"d1","count":2},)"
      R"("ops":[{"key":"game:/a","reason":"changed"}],"completed":0,"results":[]})";
  EXPECT_NE(pending_error(earlier).find("missing field `target`"), std::string::npos) << pending_error(earlier);
  std::string unsupported = text;
  unsupported.replace(0, 17, R"({"formatVersion":3)");
  EXPECT_EQ(pending_error(unsupported), "deployment journal is unreadable: Unsupported pending deployment journal format");
}

TEST_F(JournalStorageTest, CheckpointPacerWritesOnThe64thQuickOp) {
  PendingDeploy p;
  p.deploy_id = "d";
  CheckpointPacer pacer;
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(pacer.maybe_checkpoint(fs, jdir, p));
    EXPECT_EQ(pacer.writes(), i >= 64 ? 1u : 0u) << i;
  }
  EXPECT_TRUE(std::filesystem::exists(jdir / "pending.json"));
}

TEST_F(JournalStorageTest, JournalsWrittenInPiecesReadBackWhole) {
  // Each checkpoint holds the whole pending deploy as it is then, and the journal files are the
  // exact encodings, written directly or through a fault layer.
  PendingDeploy p;
  p.deploy_id = "d";
  p.install_id = "i";
  for (int i = 0; i < 3000; ++i) {
    DesiredFile n;
    n.root = "game";
    n.rel = "mods/f" + std::to_string(i);
    n.source = "/s/" + n.rel;
    n.mod_ref = "o/s";
    n.version_id = "v";
    p.ops.push_back(DeployOp{"game:/" + n.rel, "/g/" + n.rel, n, std::nullopt, OpReason::Changed, std::nullopt});
  }
  CheckpointPacer pacer;
  std::uint64_t seen = 0;
  // The pacer waits nine times a write's cost between writes: ops keep coming until it wrote
  // three times (on a busy machine the last ones repeat the final count).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (std::size_t i = 0; seen < 3 && std::chrono::steady_clock::now() < give_up; ++i) {
    if (i < p.ops.size()) {
      OpResult r;
      r.key = p.ops[i].key;
      r.method = DeployMethod::Copy;
      r.modified_ms = static_cast<std::int64_t>(i);
      p.results.push_back(r);
      p.completed = i + 1;
    }
    ASSERT_TRUE(pacer.maybe_checkpoint(fs, jdir, p));
    if (pacer.writes() != seen) {
      seen = pacer.writes();
      EXPECT_EQ(test::read_text(jdir / "pending.json"), test::pending_text(p).value()) << i;
    }
  }
  EXPECT_EQ(seen, 3u);
  p.status = PendingStatus::RollingBack;
  ASSERT_TRUE(write_pending_deploy(fs, jdir, p));
  auto back = read_pending_deploy(fs, jdir);
  ASSERT_TRUE(back) << back.error().to_text();
  EXPECT_EQ(back->value(), p);

  Journal j;
  j.install_id = "i";
  j.game_root = "/g";
  for (const auto& op : p.ops) {
    DeployedFile f;
    f.root = "game";
    f.rel = op.new_file->rel;
    f.target = op.target;
    f.source = op.new_file->source;
    f.mod_ref = "o/s";
    f.version_id = "v";
    j.files[op.key] = f;
  }
  auto faults = std::make_shared<FaultFs>(linux_fs());
  for (Fs* via : {&fs, static_cast<Fs*>(faults.get())}) {
    ASSERT_TRUE(write_deployed_journal(*via, jdir, j));
    EXPECT_EQ(test::read_text(jdir / "deployed.json"), test::journal_text(j).value());
    EXPECT_FALSE(std::filesystem::exists(jdir / "deployed.json.tmp"));
  }
}

}  // namespace
}  // namespace qv::deploy
