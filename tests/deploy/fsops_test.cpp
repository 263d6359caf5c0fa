#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_fs.hpp"
#include "qv/deploy/fsops.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

class FsOpsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<FaultFs> fs = std::make_shared<FaultFs>(linux_fs());
  RetryPolicy policy;
  Path src = dir / "staging/a.dll";
  Path dst = dir / "game/a.dll";

  void SetUp() override {
    write_text(src, "hello");
    std::filesystem::create_directories(dir / "game");
  }
  // Fails every call of kind `call` with `err`.
  void fail_all(FsCall call, int err) {
    fs->set_injector([call, err](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
      if (c == call) return IoError::from_errno(err);
      return std::nullopt;
    });
  }
};

// The leftovers of copies cut short beside many targets in many folders go, whatever the number of
// threads that sweep them; what only looks like one stays.
TEST_F(FsOpsTest, TemporarySiblingsOfTargetsGoOnAnyNumberOfThreads) {
  for (unsigned threads : {1u, 4u, 8u}) {
    const std::filesystem::path game = dir / ("game" + std::to_string(threads));
    std::vector<Path> targets;
    std::vector<std::filesystem::path> gone, kept;
    for (int d = 0; d < 60; ++d) {
      for (int f = 0; f < 40; ++f) {
        const std::string folder = "d" + std::to_string(d) + (d % 5 == 0 ? "/deep/er" : "");
        // Every eleventh target has no extension: its sibling's name ends in "..qvtmp".
        const std::string name = "f" + std::to_string(f) + (f % 11 == 0 ? "" : ".dat");
        const std::filesystem::path target = game / folder / name;
        targets.push_back(Path(target));
        if ((d * 40 + f) % 7 == 0) {
          const std::filesystem::path sibling = game / folder / (name + (f % 11 == 0 ? "..qvtmp" : ".qvtmp"));
          write_text(sibling, "half a copy");
          gone.push_back(sibling);
        }
      }
      // Not beside any target, another suffix, and a folder with a sibling's name.
      write_text(game / ("d" + std::to_string(d)) / "other.dat.qvtmp", "");
      kept.push_back(game / ("d" + std::to_string(d)) / "other.dat.qvtmp");
      write_text(game / ("d" + std::to_string(d)) / "f1.dat.qvtmp2", "");
      kept.push_back(game / ("d" + std::to_string(d)) / "f1.dat.qvtmp2");
    }
    std::filesystem::create_directories(game / "d3" / "f2.dat.qvtmp");
    kept.push_back(game / "d3" / "f2.dat.qvtmp");
    std::vector<const Path*> pointers;
    for (const auto& t : targets) pointers.push_back(&t);
    sweep_temp_siblings(*fs, policy, pointers, threads);
    for (const auto& p : gone) EXPECT_FALSE(std::filesystem::exists(p)) << threads << ": " << p;
    for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << threads << ": " << p;
    EXPECT_GT(gone.size(), 300u);
  }
}

TEST_F(FsOpsTest, BusyFileIsRetriedWithDoublingPausesThenReportedLocked) {
  platform::LogCapture logs;
  fail_all(FsCall::CopyFile, EBUSY);
  auto r = copy_file(*fs, policy, src, dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::Locked);
  EXPECT_EQ(std::get<DeployError::Locked>(r.error().value).path, dst);
  std::vector<std::chrono::nanoseconds> want = {50ms, 100ms, 200ms, 400ms, 800ms};
  EXPECT_EQ(fs->sleeps(), want);
  int busy = 0;
  for (const auto& rec : logs.records())
    if (rec.message == "file busy; retrying") {
      EXPECT_EQ(*rec.field("attempt"), std::to_string(++busy));
    }
  EXPECT_EQ(busy, 5);
  EXPECT_FALSE(std::filesystem::exists(temp_path_for(dst)));
}

TEST_F(FsOpsTest, PermissionErrorIsNotRetried) {
  fail_all(FsCall::Unlink, EACCES);
  write_text(dst, "x");
  auto r = delete_file(*fs, policy, dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::Io);
  EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "delete file");
  EXPECT_TRUE(fs->sleeps().empty());
}

TEST_F(FsOpsTest, LinkFallbacks) {
  struct Case {
    DeployMethod method;
    int err;
    bool falls_back;
    bool unavailable;
    std::string event;
  };
  const std::vector<Case> cases = {
      {DeployMethod::Hardlink, EXDEV, true, true, "hardlink unsupported; copying"},
      {DeployMethod::Hardlink, EMLINK, true, false, "hardlink unsupported; copying"},
      {DeployMethod::Symlink, EPERM, true, true, "symlink not permitted; copying"},
      {DeployMethod::Hardlink, ENOENT, false, false, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dst);
    platform::LogCapture logs;
    fail_all(c.method == DeployMethod::Hardlink ? FsCall::Link : FsCall::Symlink, c.err);
    auto r = place_file(*fs, policy, src, dst, c.method);
    if (!c.falls_back) {
      ASSERT_FALSE(r);
      EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "create hardlink");
      continue;
    }
    ASSERT_TRUE(r) << r.error().to_text();
    EXPECT_EQ(*r, (PlaceOutcome{DeployMethod::Copy, c.unavailable}));
    EXPECT_TRUE(logs.has_message(c.event));
    EXPECT_EQ(read_text(dst), "hello");
  }
}

TEST_F(FsOpsTest, PlacesByLinkAndCopy) {
  fs->set_injector(nullptr);
  EXPECT_EQ(place_file(*fs, policy, src, dst, DeployMethod::Hardlink).value(), (PlaceOutcome{DeployMethod::Hardlink, false}));
  EXPECT_EQ(std::filesystem::hard_link_count(src), 2u);
  Path sl = dir / "game/b.dll";
  EXPECT_EQ(place_file(*fs, policy, src, sl, DeployMethod::Symlink).value().method, DeployMethod::Symlink);
  EXPECT_EQ(std::filesystem::read_symlink(sl), src);
  // An existing target is replaced by a copy, a leftover temp file is cleared first, and a
  // read-only source gives a writable copy.
  Path cp = dir / "game/c.dll";
  write_text(cp, "old");
  write_text(temp_path_for(cp), "leftover");
  std::filesystem::permissions(src, std::filesystem::perms::owner_read);
  EXPECT_EQ(place_file(*fs, policy, src, cp, DeployMethod::Copy).value().method, DeployMethod::Copy);
  EXPECT_EQ(read_text(cp), "hello");
  EXPECT_FALSE(std::filesystem::exists(temp_path_for(cp)));
  EXPECT_NE(std::filesystem::status(cp).permissions() & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST_F(FsOpsTest, CreateDirsDeleteMoveAndNoSpace) {
  auto made = create_dirs(*fs, policy, dir / "g/a/b/c");
  std::vector<Path> want = {dir / "g", dir / "g/a", dir / "g/a/b", dir / "g/a/b/c"};
  EXPECT_EQ(made.value(), want);
  EXPECT_TRUE(create_dirs(*fs, policy, dir / "g/a/b/c").value().empty());
  EXPECT_TRUE(delete_file(*fs, policy, dir / "missing"));
  // Moving into a folder that does not exist creates it; across volumes it copies through the
  // temporary name and deletes the source last.
  EXPECT_TRUE(move_file(*fs, policy, src, dir / "backups/d/a.dll"));
  EXPECT_EQ(read_text(dir / "backups/d/a.dll"), "hello");
  std::atomic<int> renames{0};
  fs->set_injector([&](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::Rename && renames++ == 0) return IoError::from_errno(EXDEV);
    return std::nullopt;
  });
  EXPECT_TRUE(move_file(*fs, policy, dir / "backups/d/a.dll", dst));
  EXPECT_EQ(read_text(dst), "hello");
  EXPECT_FALSE(std::filesystem::exists(dir / "backups/d/a.dll"));
  fail_all(FsCall::CopyFile, ENOSPC);
  auto full = copy_file(*fs, policy, dst, dir / "game/z.dll");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), DeployError::Kind::NoSpace);
  EXPECT_EQ(std::get<DeployError::NoSpace>(full.error().value).needed, 0u);
}

TEST_F(FsOpsTest, TempNames) {
  EXPECT_EQ(temp_path_for("/g/a.dll"), Path("/g/a.dll.qvtmp"));
  EXPECT_EQ(temp_path_for("/g/readme"), Path("/g/readme..qvtmp"));
  for (const auto& [target, temp] : std::vector<std::pair<Path, Path>>{
           {"/g/.hidden", "/g/.hidden..qvtmp"}, {"/g/a.", "/g/a..qvtmp"}, {"/g/x.tar.gz", "/g/x.tar.gz.qvtmp"},
           {"/g/...", "/g/....qvtmp"}, {"rel/b.asi", "rel/b.asi.qvtmp"}, {"c", "c..qvtmp"}})
    EXPECT_EQ(temp_path_for(target), temp) << target;
}

TEST_F(FsOpsTest, TempSiblingSweepRemovesOnlyRegularTemporaryFiles) {
  // Targets of two folders, one missing, in an order that returns to a folder listed before.
  std::filesystem::create_directories(dir / "game/sub/b.dll.qvtmp");  // a folder of that name stays
  write_text(dir / "game/a.dll.qvtmp", "cut short");
  write_text(dir / "game/readme..qvtmp", "cut short");
  write_text(dir / "game/other.qvtmp", "not a sibling of any target");
  write_text(dir / "game/c.dll", "deployed");
  std::filesystem::create_symlink(dir / "game/c.dll", dir / "game/sub/c.dll.qvtmp");
  TempSiblingSweep sweep(*fs, policy);
  for (const char* t : {"game/a.dll", "game/sub/b.dll", "game/sub/c.dll", "game/readme", "gone/x.dll", "game/c.dll"})
    sweep.remove_for(dir / t);
  EXPECT_FALSE(std::filesystem::exists(dir / "game/a.dll.qvtmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "game/readme..qvtmp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "game/sub/b.dll.qvtmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "game/sub/c.dll.qvtmp"));
  EXPECT_EQ(read_text(dir / "game/other.qvtmp"), "not a sibling of any target");
  EXPECT_EQ(read_text(dir / "game/c.dll"), "deployed");
}

TEST_F(FsOpsTest, FaultHookErrorsGoThroughTheBusyRule) {
  struct Hook : FaultHook {
    std::optional<IoError> before_call(FsOp op, const Path&) override {
      if (op == FsOp::Delete) return IoError::from_errno(ETXTBSY);
      return std::nullopt;
    }
    bool crash_before_op(std::uint64_t) override { return false; }
  } hook;
  policy.fault_hook = &hook;
  policy.attempts = 3;
  auto r = delete_file(*fs, policy, src);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::Locked);
  EXPECT_EQ(fs->sleeps().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(src));
}

}  // namespace
}  // namespace qv::deploy
