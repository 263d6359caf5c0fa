// A pending journal that no recovery can use (damaged, or of a format this version does not read):
// recovery, the undeploy of Restore vanilla and the restore from a journal folder alone all stop at
// it with the read failure and touch nothing.
#include "qv/deploy/port.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::Snapshot;
using test::TempDir;
using test::World;
namespace fs = std::filesystem;

using test::kNoCancel;

// Stops before op `at` as if the process died there.
struct StopBeforeOp : FaultHook {
  std::uint64_t at;
  explicit StopBeforeOp(std::uint64_t a) : at(a) {}
  std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
  bool crash_before_op(std::uint64_t index) override { return index == at; }
};

enum class Damage { CutShort, EarlierFormat };

const char* damage_name(Damage d) { return d == Damage::CutShort ? "cut short" : "of a format not read here"; }

void damage(Damage d, const fs::path& pending) {
  std::string text = test::read_text(pending);
  if (d == Damage::CutShort) text.resize(text.size() / 2);
  else text.replace(0, 17, R"({"formatVersion":3)");
  fs::remove(pending);
  test::write_text(pending, text);
}

struct Stopped {
  TempDir dir;
  World w{dir.path()};
  DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
  fs::path journal() const { return w.staging() / "journal"; }

  // Version 1 deployed, then a deploy that removes sub/b.dat, adds data/orig.dat over the game's
  // own file and replaces the rest, stopped after its removal; `placed`: the addition had also
  // moved the original aside and placed its file, else only moved the original aside.
  Stopped(Damage d, bool placed) {
    EXPECT_TRUE(run_deploy(engine, w.ctx, w.plan(engine.fs(), w.v1()), "d1", nullptr, kNoCancel));
    std::vector<DesiredFile> next = {w.file("v2", "a.asi", "A2", DeployMethod::Copy), w.file("v2", "bin/x.dll", "MODX2"),
                                     w.file("v2", "data/orig.dat", "MODO")};
    DeployPlan plan = w.plan(engine.fs(), next);
    EXPECT_EQ(plan.ops.size(), 4u);
    StopBeforeOp hook(1);
    DeployEngine stopping(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
    EXPECT_FALSE(run_deploy(stopping, w.ctx, plan, "d2", nullptr, kNoCancel));
    // What the addition did before the process died.
    fs::create_directories(w.staging() / "backups/d2/game/data");
    fs::rename(w.game() / "data/orig.dat", w.staging() / "backups/d2/game/data/orig.dat");
    if (placed) test::write_text(w.game() / "data/orig.dat", "MODO");
    damage(d, journal() / "pending.json");
  }
};

// Recovery returns the read failure as it is, and so does the undeploy, which starts with the
// recovery: the game folder, the backups and the journal stay as the interrupted deploy left them,
// and a deploy is still refused as interrupted.
TEST(UnusablePendingTest, RecoveryAndTheUndeployReturnTheReadFailureAndTouchNothing) {
  for (Damage d : {Damage::CutShort, Damage::EarlierFormat}) {
    for (bool placed : {false, true}) {
      const std::string label = std::string(damage_name(d)) + (placed ? ", the new file placed" : "");
      Stopped s(d, placed);
      const std::string pending_text = test::read_text(s.journal() / "pending.json");
      const Snapshot game = test::snapshot(s.w.game());
      const Snapshot staging = test::snapshot(s.w.staging());
      auto read = read_pending_deploy(s.engine.fs(), s.journal());
      ASSERT_FALSE(read) << label;
      const std::string read_text = read.error().to_text();
      EXPECT_TRUE(read_text.starts_with("deployment journal is unreadable: ")) << read_text;

      auto rec = recover_pending_deploy(s.engine, s.w.ctx, nullptr);
      ASSERT_FALSE(rec) << label;
      EXPECT_EQ(rec.error().kind(), DeployError::Kind::JournalUnreadable) << label;
      EXPECT_EQ(rec.error().to_text(), read_text) << label;

      auto undeployed = undeploy_everything(s.engine, s.w.ctx, nullptr, kNoCancel);
      ASSERT_FALSE(undeployed) << label;
      EXPECT_EQ(undeployed.error().to_text(), read_text) << label;

      EXPECT_EQ(run_deploy(s.engine, s.w.ctx, s.w.plan(s.engine.fs(), s.w.v1()), "d3", nullptr, kNoCancel).error().kind(),
                DeployError::Kind::Interrupted)
          << label;
      EXPECT_EQ(test::read_text(s.journal() / "pending.json"), pending_text) << label;
      EXPECT_FALSE(fs::exists(s.journal() / "pending.json.unusable")) << label;
      EXPECT_EQ(test::snapshot(s.w.game()), game) << label;
      EXPECT_EQ(test::snapshot(s.w.staging()), staging) << label;
    }
  }
}

// Restoring the vanilla game from the journal folder alone, without the install's record, stops at
// such a journal with its error and touches nothing: the game folder, the backups and the journal
// stay as the interrupted deploy left them.
TEST(UnusablePendingTest, TheRestoreFromAJournalFolderStopsAtItWithItsError) {
  for (Damage d : {Damage::CutShort, Damage::EarlierFormat}) {
    for (bool placed : {false, true}) {
      const std::string label = std::string(damage_name(d)) + (placed ? ", the new file placed" : "");
      Stopped s(d, placed);
      const std::string pending_text = test::read_text(s.journal() / "pending.json");
      const Snapshot game = test::snapshot(s.w.game());
      const Snapshot staging = test::snapshot(s.w.staging());
      CancelFlag never{false};
      auto report = recover_interrupted_deploy(s.engine, s.w.ctx.staging_root, nullptr, never);
      ASSERT_FALSE(report) << label;
      EXPECT_TRUE(report.error().message().starts_with("Deploy failed: deployment journal is unreadable: "))
          << label << ": " << report.error().message();
      EXPECT_EQ(test::read_text(s.journal() / "pending.json"), pending_text) << label;
      EXPECT_FALSE(std::filesystem::exists(s.journal() / "pending.json.unusable")) << label;
      EXPECT_EQ(test::snapshot(s.w.game()), game) << label;
      EXPECT_EQ(test::snapshot(s.w.staging()), staging) << label;
    }
  }
}

}  // namespace
}  // namespace qv::deploy
