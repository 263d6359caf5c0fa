// The promise of the deploy engine: whatever stops a deploy (a crash at any point, a failing
// file-system call, a failing rollback, a killed process), the game folder and deployed.json end
// as a clean deploy left them or as they were before it, never a mix, and no original is lost.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qv/deploy/file_checks.hpp"
#include "qv/platform/log.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::befall;
using test::fate_name;
using test::files_only;
using test::JournalFate;
using test::Snapshot;
using test::TempDir;
using test::World;
namespace fs = std::filesystem;

struct State {
  Snapshot folder;
  std::map<std::string, std::string> journal;
  bool operator==(const State&) const = default;
};


State state_of(World& w) { return State{files_only(test::snapshot(w.game())), w.journal_summary()}; }

// Relative snapshots of two worlds compare equal when the worlds are equal; link texts hold
// absolute paths, so both worlds are built at the same relative layout and links are avoided.
struct Reference {
  State before;  // after deploy 1
  State after;   // after deploy 1 and a clean deploy 2
  Snapshot vanilla;
};

using test::kNoCancel;

void deploy_v1(World& w, DeployEngine& engine) {
  auto plan = w.plan(engine.fs(), w.v1());
  ASSERT_TRUE(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel));
}

// A world after deploy 1, with the plan of deploy 2.
struct Prepared {
  TempDir dir;
  World w{dir.path()};
  DeployPlan plan;
  Prepared() {
    DeployEngine setup(linux_fs(), std::make_shared<test::GameNotRunning>());
    deploy_v1(w, setup);
    plan = w.plan(*linux_fs(), w.v2());
  }
};

Reference reference() {
  TempDir dir;
  World w(dir.path());
  Reference ref;
  ref.vanilla = test::snapshot(w.game());
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  deploy_v1(w, engine);
  ref.before = state_of(w);
  auto plan = w.plan(engine.fs(), w.v2());
  auto r = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
  EXPECT_TRUE(r) << r.error().to_text();
  ref.after = state_of(w);
  return ref;
}

// Recovers with a healthy file system, checks the state, checks that a second recovery has
// nothing to do, then undeploys and checks that the vanilla game is back byte for byte.
void recover_and_check(World& w, const Reference& ref, const std::string& label, bool must_be_before) {
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(healthy, w.ctx, nullptr);
  ASSERT_TRUE(rec) << label << ": " << rec.error().to_text();
  State s = state_of(w);
  if (must_be_before) EXPECT_EQ(s, ref.before) << label;
  else EXPECT_TRUE(s == ref.before || s == ref.after) << label;
  auto again = recover_pending_deploy(healthy, w.ctx, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, RecoveryOutcome::Kind::NothingToDo) << label;
  auto undone = undeploy_everything(healthy, w.ctx, nullptr, kNoCancel);
  ASSERT_TRUE(undone) << label << ": " << undone.error().to_text();
  EXPECT_EQ(files_only(test::snapshot(w.game())), files_only(ref.vanilla)) << label;
}

std::uint64_t calls_of_clean_deploy() {
  TempDir dir;
  World w(dir.path());
  DeployEngine setup(linux_fs(), std::make_shared<test::GameNotRunning>());
  deploy_v1(w, setup);
  auto fault = std::make_shared<FaultFs>(linux_fs());
  DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
  auto plan = w.plan(*linux_fs(), w.v2());
  EXPECT_TRUE(run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel));
  return fault->calls();
}

TEST(CrashMatrixTest, CrashAtEveryFileSystemCall) {
  const Reference ref = reference();
  ASSERT_NE(ref.before, ref.after);
  const std::uint64_t total = calls_of_clean_deploy();
  ASSERT_GT(total, 20u);
  for (std::uint64_t k = 0; k <= total + 2; ++k) {
    Prepared p;
    World& w = p.w;
    const DeployPlan& plan = p.plan;
    auto fault = std::make_shared<FaultFs>(linux_fs());
    fault->crash_at(k);
    DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
    auto r = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
    if (!fault->crashed()) {
      ASSERT_TRUE(r) << k;
      EXPECT_EQ(state_of(w), ref.after);
    }
    recover_and_check(w, ref, "crash at call " + std::to_string(k), false);
  }
}

// Stops before each op (and after all of them) as if the process died there.
struct CrashBeforeOp : FaultHook {
  std::uint64_t at;
  explicit CrashBeforeOp(std::uint64_t a) : at(a) {}
  std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
  bool crash_before_op(std::uint64_t index) override { return index == at; }
};

TEST(CrashMatrixTest, CrashBeforeEveryOpThenRecover) {
  const Reference ref = reference();
  for (std::uint64_t op = 0; op <= 6; ++op) {
    Prepared p;
    World& w = p.w;
    const DeployPlan& plan = p.plan;
    ASSERT_EQ(plan.ops.size(), 5u);
    CrashBeforeOp hook(op);
    DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
    auto r = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
    if (op <= plan.ops.size()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), DeployError::Kind::SimulatedCrash);
      auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value();
      ASSERT_TRUE(pending);
      EXPECT_EQ(pending->completed, op);
    }
    if (op <= plan.ops.size()) {
      // Every staged source is there, so the deploy rolls forward.
      DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
      auto rec = recover_pending_deploy(healthy, w.ctx, nullptr).value();
      EXPECT_EQ(rec.kind, RecoveryOutcome::Kind::RolledForward);
      EXPECT_EQ(rec.ops, plan.ops.size() - op);
      EXPECT_EQ(state_of(w), ref.after) << op;
    }
    recover_and_check(w, ref, "crash before op " + std::to_string(op), false);
  }
}

// A world deployed with an older set of files and then with version 1, by one method, with the
// text deployed.json held after the older deploy.
struct Deployed {
  TempDir dir;
  World w{dir.path()};
  Snapshot vanilla;
  std::string older;
  explicit Deployed(DeployMethod method) {
    w.ctx.method = method;
    vanilla = test::snapshot(w.game());
    DeployEngine setup(linux_fs(), std::make_shared<test::GameNotRunning>());
    auto first = w.plan(setup.fs(), {w.file("v0", "sub/b.dat", "B0"), w.file("v0", "old/z.dat", "Z0")});
    EXPECT_TRUE(run_deploy(setup, w.ctx, first, "d0", nullptr, kNoCancel));
    older = test::read_text(journal_dir_of(w.ctx.staging_root) / "deployed.json");
    deploy_v1(w, setup);
  }
  // The game folder (link texts relative to the world) and the deployed journal.
  State state() { return State{test::links_below(files_only(test::snapshot(w.game())), dir.path()), w.journal_summary()}; }
};

// A deploy stopped after its pending journal was written (before any op, midway, after the last)
// is finished or undone from that journal alone, on every method, whatever became of
// deployed.json meanwhile: it ends exactly as a clean deploy or as before it, deployed.json says
// so, and a full undeploy then gives the vanilla game back.
TEST(CrashMatrixTest, AStoppedDeployRecoversFromItsPendingJournalWhateverBecameOfDeployedJson) {
  for (DeployMethod method : {DeployMethod::Hardlink, DeployMethod::Copy, DeployMethod::Symlink}) {
    State before, after;
    {
      Deployed ref(method);
      before = ref.state();
      DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
      ASSERT_TRUE(run_deploy(engine, ref.w.ctx, ref.w.plan(engine.fs(), ref.w.v2()), "d2", nullptr, kNoCancel));
      after = ref.state();
    }
    ASSERT_NE(before, after);
    for (JournalFate fate : {JournalFate::Removed, JournalFate::CutShort, JournalFate::Older}) {
      for (std::uint64_t stop : {0u, 2u, 5u}) {
        for (bool source_gone : {false, true}) {
          const std::string label = std::string(method_text(method)) + ", " + fate_name(fate) + ", stopped before op " +
                                    std::to_string(stop) + (source_gone ? ", a staged source gone" : "");
          Deployed d(method);
          World& w = d.w;
          const Path jdir = journal_dir_of(w.ctx.staging_root);
          DeployPlan plan = w.plan(*linux_fs(), w.v2());
          ASSERT_EQ(plan.ops.size(), 5u);
          CrashBeforeOp hook(stop);
          DeployEngine crashing(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
          auto r = run_deploy(crashing, w.ctx, plan, "d2", nullptr, kNoCancel);
          ASSERT_FALSE(r) << label;
          ASSERT_TRUE(w.pending_exists()) << label;
          bool hidden = false;
          if (source_gone) {
            const PendingDeploy pending = read_pending_deploy(*linux_fs(), jdir).value().value();
            for (std::size_t i = pending.completed; i < pending.ops.size() && !hidden; ++i) {
              if (!pending.ops[i].new_file) continue;
              std::filesystem::remove(pending.ops[i].new_file->source);
              hidden = true;
            }
            if (!hidden) continue;  // nothing left to place: the deploy rolls forward anyway
          }
          befall(fate, jdir, d.older);

          DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
          auto rec = recover_pending_deploy(healthy, w.ctx, nullptr);
          ASSERT_TRUE(rec) << label << ": " << rec.error().to_text();
          EXPECT_EQ(rec->kind, hidden ? RecoveryOutcome::Kind::RolledBack : RecoveryOutcome::Kind::RolledForward) << label;
          EXPECT_FALSE(w.pending_exists()) << label;
          EXPECT_EQ(d.state(), hidden ? before : after) << label;
          EXPECT_EQ(recover_pending_deploy(healthy, w.ctx, nullptr).value().kind, RecoveryOutcome::Kind::NothingToDo)
              << label;
          auto undone = undeploy_everything(healthy, w.ctx, nullptr, kNoCancel);
          ASSERT_TRUE(undone) << label << ": " << undone.error().to_text();
          EXPECT_EQ(files_only(test::snapshot(w.game())), files_only(d.vanilla)) << label;
        }
      }
    }
  }
}

TEST(CrashMatrixTest, StagedSourceMissingOnRecoveryRestoresTheFolder) {
  const Reference ref = reference();
  Prepared p;
  World& w = p.w;
  const DeployPlan& plan = p.plan;
  const TempDir& dir = p.dir;
  CrashBeforeOp hook(3);
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
  ASSERT_FALSE(run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel));
  std::filesystem::remove(dir / "src/v2/bin/x.dll");  // op 4, still to do
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(healthy, w.ctx, nullptr).value();
  EXPECT_EQ(rec.kind, RecoveryOutcome::Kind::RolledBack);
  EXPECT_EQ(rec.reason, "source missing: " + (dir / "src/v2/bin/x.dll").string());
  EXPECT_EQ(state_of(w), ref.before);
}

// A deploy id names the deploy's backup folder: one that is not a single plain name is refused
// before anything is locked or written; the ids the engine makes always pass.
TEST(CrashMatrixTest, DeployIdsThatAreNoSingleNameAreRefused) {
  TempDir dir;
  World w(dir.path());
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  for (const std::string id : {"a/b", "a\\b", "..", ".", "", "a/", "x:y"}) {
    auto r = run_deploy(engine, w.ctx, w.plan(engine.fs(), w.v1()), id, nullptr, kNoCancel);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().to_text(), "invalid target path `" + id + "`");
    EXPECT_FALSE(fs::exists(w.ctx.staging_root.std_path() / std::string(kLockFileName))) << id;
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(valid_single_component(new_deploy_id()));
  const std::string made = new_deploy_id();
  EXPECT_TRUE(run_deploy(engine, w.ctx, w.plan(engine.fs(), w.v1()), made, nullptr, kNoCancel));
  EXPECT_EQ(read_deployed_journal(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value().value().deploy_id, made);
}

// The game folder is looked at before the pending deploy's targets: while the folder is away, a
// pending deploy that names a target outside the roots waits for it like any other; with the
// folder back, the recovery refuses that target and keeps the pending journal.
TEST(CrashMatrixTest, RecoveryLooksForTheGameFolderBeforeTheTargets) {
  Prepared p;
  World& w = p.w;
  CrashBeforeOp hook(3);
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
  ASSERT_FALSE(run_deploy(engine, w.ctx, p.plan, "d2", nullptr, kNoCancel));
  const fs::path pending = journal_dir_of(w.ctx.staging_root) / "pending.json";
  std::string text = test::read_text(pending);
  const std::string game = w.game().string() + "/";
  const auto at = text.find(game, text.find("\"target\"", text.find("\"ops\"")));
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, game.size(), "/elsewhere/");
  fs::remove(pending);
  test::write_text(pending, text);

  const fs::path away = p.dir / "game-moved";
  fs::rename(w.game(), away);
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto waiting = recover_pending_deploy(healthy, w.ctx, nullptr);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().kind(), DeployError::Kind::GameFolderMissing) << waiting.error().to_text();
  EXPECT_TRUE(fs::exists(pending));

  fs::rename(away, w.game());
  auto refused = recover_pending_deploy(healthy, w.ctx, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DeployError::Kind::OutsideRoots);
  EXPECT_NE(refused.error().to_text().find("target /elsewhere/"), std::string::npos) << refused.error().to_text();
  EXPECT_TRUE(fs::exists(pending));
}

// Recovery settles nothing while the game folder is gone, is a file, or is reached through a link
// on its own name: it says the folder is not found and keeps pending.json for when it is back.
TEST(CrashMatrixTest, RecoveryWaitsForTheGameFolder) {
  const Reference ref = reference();
  struct Case {
    const char* label;
    std::function<void(const fs::path& game, const fs::path& away)> spoil;
  };
  const std::vector<Case> cases = {
      {"removed", [](const fs::path&, const fs::path&) {}},
      {"a file", [](const fs::path& game, const fs::path&) { test::write_text(game, "not a folder"); }},
      {"a link to the folder", [](const fs::path& game, const fs::path& away) { fs::create_directory_symlink(away, game); }},
  };
  for (const auto& c : cases) {
    Prepared p;
    World& w = p.w;
    CrashBeforeOp hook(3);
    DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
    ASSERT_FALSE(run_deploy(engine, w.ctx, p.plan, "d2", nullptr, kNoCancel)) << c.label;
    const fs::path away = p.dir / "game-moved";
    fs::rename(w.game(), away);
    c.spoil(w.game(), away);
    DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
    auto rec = recover_pending_deploy(healthy, w.ctx, nullptr);
    ASSERT_FALSE(rec) << c.label;
    EXPECT_EQ(rec.error().kind(), DeployError::Kind::GameFolderMissing) << c.label;
    EXPECT_EQ(rec.error().to_text(), "game folder not found: " + w.game().string() + " (moved or uninstalled?)")
        << c.label;
    EXPECT_TRUE(pending_deploy_exists(*linux_fs(), journal_dir_of(w.ctx.staging_root))) << c.label;
    fs::remove(w.game());
    fs::rename(away, w.game());
    ASSERT_TRUE(recover_pending_deploy(healthy, w.ctx, nullptr)) << c.label;
    const State s = state_of(w);
    EXPECT_TRUE(s == ref.before || s == ref.after) << c.label;
  }
}

// Carries out every op of the plan, then leaves pending.json as if its last checkpoint had been
// written before the first op.
PendingDeploy carried_out_but_uncounted(World& w, const DeployPlan& plan) {
  CrashBeforeOp hook(plan.ops.size());
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>(), &hook);
  EXPECT_FALSE(run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel));
  Path jdir = journal_dir_of(w.ctx.staging_root);
  PendingDeploy pending = read_pending_deploy(*linux_fs(), jdir).value().value();
  pending.completed = 0;
  pending.results.clear();
  EXPECT_TRUE(write_pending_deploy(*linux_fs(), jdir, pending));
  return pending;
}

// pending.json counts completed ops only at checkpoints: a deploy killed after placing copies
// but before counting them must still be rolled back to exactly the state before it, while a file
// that is not the op's own stays, and a leftover temporary copy beside a target goes.
TEST(CrashMatrixTest, RollbackTakesBackUncountedCopiesAndTemporarySiblings) {
  Prepared p;
  World& w = p.w;
  const Reference ref = reference();
  w.ctx.method = DeployMethod::Copy;
  DeployPlan plan = w.plan(*linux_fs(), w.v2());
  for (auto& op : plan.ops)
    if (op.new_file) op.new_file->sha256 = sha256_file(*linux_fs(), op.new_file->source).value();
  const PendingDeploy pending = carried_out_but_uncounted(w, plan);
  // The last op's staged source is gone, so recovery must roll back.
  const DeployOp& last = pending.ops.back();
  ASSERT_TRUE(last.new_file);
  fs::rename(last.new_file->source, p.dir / "hidden");
  // Leftovers of copies cut short, and things that only look like them.
  const fs::path game = w.game();
  test::write_text(game / "bin/x.dll.qvtmp", "half a copy");
  test::write_text(game / "a.asi.qvtmp", "");
  fs::create_directories(game / "c/new.dat.qvtmp");
  test::write_text(game / "readme.txt.qvtmp", "not beside any target");
  test::write_text(game / "bin/x.dll.qvtmp2", "another name");
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(healthy, w.ctx, nullptr).value();
  EXPECT_EQ(rec.kind, RecoveryOutcome::Kind::RolledBack);
  EXPECT_FALSE(fs::exists(game / "bin/x.dll.qvtmp"));
  EXPECT_FALSE(fs::exists(game / "a.asi.qvtmp"));
  EXPECT_TRUE(fs::is_directory(game / "c/new.dat.qvtmp"));
  EXPECT_TRUE(fs::exists(game / "readme.txt.qvtmp"));
  EXPECT_TRUE(fs::exists(game / "bin/x.dll.qvtmp2"));
  fs::remove_all(game / "c");
  fs::remove(game / "readme.txt.qvtmp");
  fs::remove(game / "bin/x.dll.qvtmp2");
  EXPECT_EQ(state_of(w), ref.before);
}

TEST(CrashMatrixTest, UncountedOpLeavesFilesThatAreNotItsOwn) {
  Prepared p;
  World& w = p.w;
  w.ctx.method = DeployMethod::Copy;
  const PendingDeploy pending = carried_out_but_uncounted(w, p.plan);
  // The user put their own file where the deploy had placed "c/new.dat"; the staged file of the
  // last op is gone, so recovery rolls back.
  test::write_text(w.game() / "c/new.dat", "MINE");
  fs::remove(pending.ops.back().new_file->source);
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  ASSERT_EQ(recover_pending_deploy(healthy, w.ctx, nullptr).value().kind, RecoveryOutcome::Kind::RolledBack);
  EXPECT_EQ(test::read_text(w.game() / "c/new.dat"), "MINE");
  EXPECT_EQ(test::read_text(w.game() / "data/orig.dat"), "ORIG1");
}

// A pending journal of an earlier version does not say whether a new file found its target free: an
// uncounted new file there may be the game's own with the same bytes, so the rollback leaves it.
TEST(CrashMatrixTest, UncountedNewFileOfAnEarlierJournalStays) {
  Prepared p;
  World& w = p.w;
  w.ctx.method = DeployMethod::Copy;
  PendingDeploy pending = carried_out_but_uncounted(w, p.plan);
  for (auto& op : pending.ops) op.target_free.reset();
  ASSERT_TRUE(write_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root), pending));
  ASSERT_NE(pending.ops.back().target.get(), w.game() / "c/new.dat");
  fs::remove(pending.ops.back().new_file->source);
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  ASSERT_EQ(recover_pending_deploy(healthy, w.ctx, nullptr).value().kind, RecoveryOutcome::Kind::RolledBack);
  EXPECT_EQ(test::read_text(w.game() / "c/new.dat"), "NEW");
  EXPECT_EQ(test::read_text(w.game() / "data/orig.dat"), "ORIG1");
}

// A stray temporary copy beside a deployed file, left by an earlier version of the program, goes
// with the full undeploy.
TEST(CrashMatrixTest, UndeployRemovesTemporarySiblingsOfDeployedFiles) {
  TempDir dir;
  World w(dir.path());
  const Snapshot vanilla = files_only(test::snapshot(w.game()));
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  deploy_v1(w, engine);
  test::write_text(w.game() / "sub/b.dat.qvtmp", "B");
  ASSERT_TRUE(undeploy_everything(engine, w.ctx, nullptr, kNoCancel));
  EXPECT_EQ(files_only(test::snapshot(w.game())), vanilla);
  EXPECT_FALSE(fs::exists(w.game() / "sub/b.dat.qvtmp"));
}

// An undeploy stopped anywhere (at any file-system call, or before any op as if the process died
// there) ends, once recovered, with the game folder and journal as they were or with the vanilla
// game back and an empty journal; the next undeploy then brings back every original.
struct UndeployScene {
  TempDir dir;
  World w{dir.path()};
  Snapshot vanilla;
  UndeployScene() {
    vanilla = files_only(test::snapshot(w.game()));
    DeployEngine setup(linux_fs(), std::make_shared<test::GameNotRunning>());
    deploy_v1(w, setup);
    // Version 2 replaces a game original, whose backup the undeploy must put back.
    auto r = run_deploy(setup, w.ctx, w.plan(*linux_fs(), w.v2()), "d2", nullptr, kNoCancel);
    EXPECT_TRUE(r) << r.error().to_text();
  }
};

TEST(CrashMatrixTest, UndeployStoppedAnywhereEndsBeforeOrAfter) {
  State before, after;
  std::uint64_t total = 0, ops = 0;
  {
    UndeployScene s;
    before = state_of(s.w);
    ops = s.w.journal_summary().size();
    auto fault = std::make_shared<FaultFs>(linux_fs());
    DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
    ASSERT_TRUE(undeploy_everything(engine, s.w.ctx, nullptr, kNoCancel));
    total = fault->calls();
    after = state_of(s.w);
    EXPECT_EQ(after.folder, s.vanilla);
    EXPECT_TRUE(after.journal.empty());
  }
  ASSERT_NE(before, after);
  ASSERT_GT(total, 10u);
  ASSERT_EQ(ops, 4u);
  struct Stop {
    std::string label;
    std::optional<std::uint64_t> call, op;
  };
  std::vector<Stop> stops;
  for (std::uint64_t k = 0; k <= total + 2; ++k) stops.push_back({"crash at call " + std::to_string(k), k, {}});
  for (std::uint64_t i = 0; i <= ops; ++i) stops.push_back({"crash before op " + std::to_string(i), {}, i});
  for (const Stop& stop : stops) {
    UndeployScene s;
    auto fault = std::make_shared<FaultFs>(linux_fs());
    if (stop.call) fault->crash_at(*stop.call);
    CrashBeforeOp hook(stop.op.value_or(~std::uint64_t{0}));
    DeployEngine engine(fault, std::make_shared<test::GameNotRunning>(), &hook);
    auto r = undeploy_everything(engine, s.w.ctx, nullptr, kNoCancel);
    if (stop.op) {
      ASSERT_FALSE(r) << stop.label;
      EXPECT_EQ(r.error().kind(), DeployError::Kind::SimulatedCrash) << stop.label;
    } else if (!fault->crashed()) {
      ASSERT_TRUE(r) << stop.label;
    }
    DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
    auto rec = recover_pending_deploy(healthy, s.w.ctx, nullptr);
    ASSERT_TRUE(rec) << stop.label << ": " << rec.error().to_text();
    State now = state_of(s.w);
    EXPECT_TRUE(now == before || now == after) << stop.label;
    EXPECT_FALSE(s.w.pending_exists()) << stop.label;
    auto undone = undeploy_everything(healthy, s.w.ctx, nullptr, kNoCancel);
    ASSERT_TRUE(undone) << stop.label << ": " << undone.error().to_text();
    EXPECT_EQ(files_only(test::snapshot(s.w.game())), s.vanilla) << stop.label;
    EXPECT_TRUE(s.w.journal_summary().empty()) << stop.label;
  }
}

TEST(CrashMatrixTest, FailEveryMutatingCallInTurn) {
  const Reference ref = reference();
  const std::uint64_t total = calls_of_clean_deploy();
  for (std::uint64_t k = 0; k <= total; ++k) {
    Prepared p;
    World& w = p.w;
    const DeployPlan& plan = p.plan;
    auto fault = std::make_shared<FaultFs>(linux_fs());
    bool hit = false;
    fault->set_injector([&](std::uint64_t i, FsCall c, const Path&) -> std::optional<IoError> {
      if (i == k && is_mutating(c)) {
        hit = true;
        return IoError::from_errno(EIO);
      }
      return std::nullopt;
    });
    DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
    auto r = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
    if (!hit) continue;
    const std::string label = "failed call " + std::to_string(k);
    if (r) {
      EXPECT_EQ(state_of(w), ref.after) << label;
    } else if (!w.pending_exists()) {
      EXPECT_EQ(state_of(w), ref.before) << label << ": " << r.error().to_text();
    }
    recover_and_check(w, ref, label, !r && !w.pending_exists());
  }
}

TEST(CrashMatrixTest, FailEveryReadingCallInTurnLosesNoOriginal) {
  const std::uint64_t total = calls_of_clean_deploy();
  for (std::uint64_t k = 0; k <= total; ++k) {
    Prepared p;
    World& w = p.w;
    const DeployPlan& plan = p.plan;
    auto fault = std::make_shared<FaultFs>(linux_fs());
    fault->set_injector([&](std::uint64_t i, FsCall c, const Path&) -> std::optional<IoError> {
      if (i == k && !is_mutating(c)) return IoError::from_errno(EIO);
      return std::nullopt;
    });
    DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
    (void)run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
    DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
    ASSERT_TRUE(recover_pending_deploy(healthy, w.ctx, nullptr));
    ASSERT_TRUE(undeploy_everything(healthy, w.ctx, nullptr, kNoCancel));
    // Every original is in the game folder, or at worst still kept under the backups.
    auto kept = test::snapshot(w.staging() / "backups");
    for (const auto& [rel, text] : test::originals()) {
      bool in_game = test::read_text(w.game() / rel) == text;
      bool in_backups = false;
      for (const auto& [p, v] : kept) in_backups |= v == "F:" + text;
      EXPECT_TRUE(in_game || in_backups) << "read failure at call " << k << ": " << rel;
    }
  }
}

TEST(CrashMatrixTest, FailedRollbackKeepsRollingBackUntilRecovery) {
  const Reference ref = reference();
  Prepared p;
  World& w = p.w;
  const DeployPlan& plan = p.plan;
  auto fault = std::make_shared<FaultFs>(linux_fs());
  std::atomic<bool> op_failed{false};
  fault->set_injector([&](std::uint64_t, FsCall c, const Path& path) -> std::optional<IoError> {
    // Placing the mod's file fails once the original has been moved aside.
    if (path.filename() == "orig.dat" && (c == FsCall::Link || c == FsCall::CopyFile) && !op_failed &&
        !fs::exists(path)) {
      op_failed = true;
      return IoError::from_errno(EIO);
    }
    if (op_failed && c == FsCall::Rename && path.string().find("backups") != std::string::npos)
      return IoError::from_errno(EIO);  // the originals can't be moved back
    return std::nullopt;
  });
  DeployEngine engine(fault, std::make_shared<test::GameNotRunning>());
  platform::LogCapture logs;
  auto r = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "create hardlink");
  // The op's failure, then the rollback's, each at error level with what failed.
  std::vector<std::pair<std::string, std::string>> errors;
  for (const auto& record : logs.records()) {
    if (record.level != platform::LogLevel::error) continue;
    EXPECT_EQ(record.target, "qv_deploy::engine");
    const std::string* error = record.field("error");
    ASSERT_NE(error, nullptr) << record.message;
    errors.emplace_back(record.message, *error);
    if (record.message == "deploy op failed; rolling back") {
      ASSERT_NE(record.field("target"), nullptr);
      EXPECT_EQ(*record.field("target"), (w.game() / "data/orig.dat").string());
      EXPECT_EQ(*error, r.error().to_text());
    }
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].first, "deploy op failed; rolling back");
  EXPECT_EQ(errors[1].first, "rollback failed; pending journal kept for recovery");
  EXPECT_NE(errors[1].second, errors[0].second);
  auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->status, PendingStatus::RollingBack);
  DeployEngine healthy(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(healthy, w.ctx, nullptr).value();
  EXPECT_EQ(rec.kind, RecoveryOutcome::Kind::RolledBack);
  EXPECT_EQ(rec.reason, "an interrupted rollback was completed");
  EXPECT_EQ(state_of(w), ref.before);
}

TEST(CrashMatrixTest, ProcessKilledMidDeployRecoversOnNextStart) {
  TempDir dir;
  World w(dir.path());
  std::vector<DesiredFile> many;
  for (int i = 0; i < 120; ++i)
    many.push_back(w.file("big", "pack/f" + std::to_string(i) + ".dat", std::string(64, 'a' + i % 26)));
  many.push_back(w.file("big", "bin/x.dll", "MODX"));
  const Snapshot vanilla = test::snapshot(w.game());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
    engine.set_processors(1);
    auto plan = w.plan(*linux_fs(), many);
    (void)run_deploy(engine, w.ctx, plan, "killed", [&](const ApplyProgress& p) {
      if (p.done == 60) {
        char c = '1';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
      }
    }, kNoCancel);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(w.pending_exists());
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(engine, w.ctx, nullptr).value();
  EXPECT_EQ(rec.kind, RecoveryOutcome::Kind::RolledForward);
  EXPECT_EQ(w.journal_summary().size(), many.size());
  for (const auto& f : many) EXPECT_EQ(test::read_text(w.game() / f.rel), test::read_text(f.source)) << f.rel;
  EXPECT_EQ(recover_pending_deploy(engine, w.ctx, nullptr).value().kind, RecoveryOutcome::Kind::NothingToDo);
  ASSERT_TRUE(undeploy_everything(engine, w.ctx, nullptr, kNoCancel));
  EXPECT_EQ(files_only(test::snapshot(w.game())), files_only(vanilla));
}

}  // namespace
}  // namespace qv::deploy
