#include <regex>
#include <stdexcept>
#include <unordered_set>

#include "qv/platform/log.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::World;

using test::kNoCancel;

class ApplyTest : public ::testing::Test {
 protected:
  TempDir dir;
  World w{dir.path()};
  std::shared_ptr<FaultFs> fs = std::make_shared<FaultFs>(linux_fs());
  std::shared_ptr<test::GameNotRunning> game = std::make_shared<test::GameNotRunning>();
  DeployEngine engine{fs, game};

  std::vector<DesiredFile> many(int n) {
    std::vector<DesiredFile> out;
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "pack/f%04d.dat", i);
      out.push_back(w.file("v1", name, "x"));
    }
    return out;
  }
};

TEST_F(ApplyTest, LinkBatchesOf256ThenTheRest) {
  engine.set_processors(8);
  auto plan = w.plan(*fs, many(301));
  std::vector<std::uint64_t> progress;
  std::unordered_set<std::thread::id> threads;
  std::mutex mu;
  fs->set_injector([&](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::Link) {
      std::lock_guard g(mu);
      threads.insert(std::this_thread::get_id());
    }
    return std::nullopt;
  });
  auto j = run_deploy(engine, w.ctx, plan, "d1", [&](const ApplyProgress& p) { progress.push_back(p.done); }, kNoCancel);
  ASSERT_TRUE(j) << j.error().to_text();
  EXPECT_EQ(j->files.size(), 301u);
  // Links into the same folders gain nothing from more threads: every one is made here.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
  for (const auto& [k, f] : j->files) EXPECT_EQ(f.method, DeployMethod::Hardlink);
  // Progress: op 0, then the batch 1..256 reported while gathering, then 257..300, then the end.
  ASSERT_EQ(progress.size(), 302u);
  EXPECT_EQ(progress.back(), 301u);
}

TEST_F(ApplyTest, OneProcessorNeverBatches) {
  engine.set_processors(1);
  auto plan = w.plan(*fs, many(20));
  std::unordered_set<std::thread::id> threads;
  fs->set_injector([&](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::Link) threads.insert(std::this_thread::get_id());
    return std::nullopt;
  });
  ASSERT_TRUE(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
}

TEST_F(ApplyTest, FailingOrThrowingBatchTaskTakesBackTheLaterOps) {
  for (bool throws : {false, true}) {
    TempDir d;
    World world(d.path());
    std::vector<DesiredFile> files;
    for (int i = 0; i < 40; ++i) files.push_back(world.file("v1", "p/f" + std::to_string(100 + i), "x"));
    auto local = std::make_shared<FaultFs>(linux_fs());
    DeployEngine eng(local, game);
    eng.set_processors(4);
    auto plan = world.plan(*local, files);
    const Path bad = world.game() / "p/f103";  // the third task of the first batch
    local->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
      if (c == FsCall::Link && p == bad) {
        if (throws) throw std::runtime_error("worker blew up");
        return IoError::from_errno(EIO);
      }
      return std::nullopt;
    });
    platform::LogCapture logs;
    auto r = run_deploy(eng, world.ctx, plan, "d1", nullptr, kNoCancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, bad);
    if (throws) {
      EXPECT_NE(r.error().to_text().find("worker blew up"), std::string::npos);
    }
    EXPECT_TRUE(logs.has_message("deploy op failed; rolling back"));
    EXPECT_FALSE(world.pending_exists());
    EXPECT_FALSE(std::filesystem::exists(world.game() / "p")) << "every placed link is taken out again";
  }
}

TEST_F(ApplyTest, CancelRollsBackAndNoSpaceCountsTheRest) {
  auto plan = w.plan(*fs, w.v1());
  CancelFlag cancel{false};
  auto r = run_deploy(engine, w.ctx, plan, "d1", [&](const ApplyProgress& p) {
    if (p.done == 1) cancel = true;
  }, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_text(), "deploy cancelled");
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "ORIGX");
  EXPECT_FALSE(std::filesystem::exists(w.game() / "a.asi"));
  EXPECT_FALSE(w.pending_exists());

  fs->set_injector([](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
    if ((c == FsCall::Link || c == FsCall::CopyFile) && p.string().find("x.dll") != std::string::npos)
      return IoError::from_errno(ENOSPC);
    return std::nullopt;
  });
  auto full = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, DeployError::Kind::NoSpace);
  EXPECT_EQ(full.error().needed, 4u + 2u);  // bin/x.dll and sub/b.dat, the ops from the failed one on
}

TEST_F(ApplyTest, RunChecksBeforeTouchingAnything) {
  auto plan = w.plan(*fs, w.v1());
  for (std::string bad : {"a/b", "..", ""})
    EXPECT_EQ(run_deploy(engine, w.ctx, plan, bad, nullptr, kNoCancel).error().kind, DeployError::Kind::InvalidTarget);
  EXPECT_TRUE(std::regex_match(new_deploy_id(), std::regex(R"(^\d{8}T\d{9}Z-[0-9a-f]{8}$)")));
  game->running = true;
  EXPECT_EQ(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel).error().kind, DeployError::Kind::GameRunning);
  game->running = false;
  ASSERT_TRUE(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel));
  EXPECT_EQ(run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel).error().kind, DeployError::Kind::StalePlan);
  auto none = w.plan(*fs, w.v1());
  EXPECT_TRUE(none.ops.empty());
  auto updated = std::filesystem::last_write_time(w.staging() / "journal/deployed.json");
  ASSERT_TRUE(run_deploy(engine, w.ctx, none, "d3", nullptr, kNoCancel));
  EXPECT_EQ(std::filesystem::last_write_time(w.staging() / "journal/deployed.json"), updated);
}

TEST_F(ApplyTest, RecoveryRefusesWhileTheGameRuns) {
  struct CrashAt2 : FaultHook {
    std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
    bool crash_before_op(std::uint64_t i) override { return i == 2; }
  } hook;
  DeployEngine crashing(linux_fs(), game, &hook);
  ASSERT_FALSE(run_deploy(crashing, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  game->running = true;
  auto r = recover_pending_deploy(engine, w.ctx, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DeployError::Kind::GameRunning);
  EXPECT_TRUE(w.pending_exists());
  game->running = false;
  EXPECT_EQ(recover_pending_deploy(engine, w.ctx, nullptr).value().kind, RecoveryOutcome::Kind::RolledForward);
}

TEST_F(ApplyTest, EditedDeployedFileKeepsTheGamesOriginal) {
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  // The user edits the deployed copy of bin/x.dll (a hard link: break it first).
  std::filesystem::remove(w.game() / "bin/x.dll");
  test::write_text(w.game() / "bin/x.dll", "EDITED");
  // Undeploy: the edited file stays, and the original must not be deleted as stale.
  auto j = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  ASSERT_TRUE(j) << j.error().to_text();
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "EDITED");
  bool original_kept = false;
  for (const auto& [p, v] : test::snapshot(w.staging() / "backups")) original_kept |= v == "F:ORIGX";
  EXPECT_TRUE(original_kept);
}

TEST_F(ApplyTest, EditedDeployedFileReplacedByANewVersionKeepsTheOriginalReferenced) {
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  std::filesystem::remove(w.game() / "bin/x.dll");
  test::write_text(w.game() / "bin/x.dll", "EDITED");
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, w.v2()), "d2", nullptr, kNoCancel));
  ASSERT_TRUE(undeploy_everything(engine, w.ctx, nullptr, kNoCancel));
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "ORIGX");
}

}  // namespace
}  // namespace qv::deploy
