#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "qv/deploy/backups.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/platform/crypto/sha256.hpp"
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

// The files of `folders` folders, `per` in each.
std::vector<DesiredFile> in_folders(World& w, int folders, int per) {
  std::vector<DesiredFile> out;
  for (int d = 0; d < folders; ++d)
    for (int i = 0; i < per; ++i) out.push_back(w.file("v1", fmt::format("pack{}/f{:03}.dat", d, i), fmt::format("{}-{}", d, i)));
  return out;
}

// Which thread placed each link, by target, and how many links stood when each op was reported.
struct LinkThreads {
  std::mutex mutex;
  std::map<Path, std::thread::id> by_target;
  std::atomic<std::uint64_t> links{0};

  std::optional<IoError> note(FsCall c, const Path& p) {
    if (c != FsCall::Link) return std::nullopt;
    std::lock_guard lock(mutex);
    by_target[p] = std::this_thread::get_id();
    ++links;
    return std::nullopt;
  }
};

// The ops that one thread placed, as runs of consecutive op indices: the slices of a batch.
std::vector<std::pair<std::size_t, std::size_t>> slices(const DeployPlan& plan, const LinkThreads& seen,
                                                        std::size_t from, std::size_t to) {
  std::vector<std::pair<std::size_t, std::size_t>> out;  // (first op, count)
  for (std::size_t i = from; i < to; ++i) {
    const auto at = seen.by_target.find(plan.ops[i].target.get());
    if (at == seen.by_target.end()) return {};
    if (i == from || at->second != seen.by_target.at(plan.ops[i - 1].target.get())) out.emplace_back(i, 0);
    ++out.back().second;
  }
  return out;
}

TEST_F(ApplyTest, LinksAfterTheFirstArePlacedInBatchesOf256InEqualSlicesAfterTheirProgress) {
  engine.set_processors(8);
  auto plan = w.plan(*fs, many(301));
  ASSERT_EQ(plan.ops.size(), 301u);
  LinkThreads seen;
  fs->set_injector([&](std::uint64_t, FsCall c, const Path& p) { return seen.note(c, p); });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;  // (done, links made by then)
  auto j = run_deploy(engine, w.ctx, plan, "d1",
                      [&](const ApplyProgress& p) { reports.emplace_back(p.done, seen.links.load()); }, kNoCancel);
  ASSERT_TRUE(j) << j.error().to_text();
  for (const auto& [k, f] : j->files) EXPECT_EQ(f.method, DeployMethod::Hardlink);
  // The first link is made alone on the calling thread; ops 1 to 256 are one batch in eight slices
  // of 32, the 44 after them the next batch, in slices of 6 (the last of 2). No slice of a batch is
  // the calling thread's.
  const auto me = std::this_thread::get_id();
  EXPECT_EQ(seen.by_target.at(plan.ops[0].target.get()), me);
  using Slices = std::vector<std::pair<std::size_t, std::size_t>>;
  Slices first, second;
  for (std::size_t k = 0; k < 8; ++k) first.emplace_back(1 + 32 * k, 32);
  for (std::size_t k = 0; k < 8; ++k) second.emplace_back(257 + 6 * k, k == 7 ? 2 : 6);
  EXPECT_EQ(slices(plan, seen, 1, 257), first);
  EXPECT_EQ(slices(plan, seen, 257, 301), second);
  for (std::size_t i = 1; i < 301; ++i) EXPECT_NE(seen.by_target.at(plan.ops[i].target.get()), me) << i;
  // Every op is reported once, in order, and a batch's ops before any of its links is placed.
  ASSERT_EQ(reports.size(), 302u);
  for (std::size_t i = 0; i < 301; ++i) {
    EXPECT_EQ(reports[i].first, i);
    const std::uint64_t before = i == 0 ? 0 : i <= 256 ? 1 : 257;
    EXPECT_EQ(reports[i].second, before) << "op " << i;
  }
  EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{301, 301}));
}

TEST_F(ApplyTest, ABatchOfOneAndAnOccupiedTargetTakeTheCallingThread) {
  const auto me = std::this_thread::get_id();
  {
    // Two files: the first link alone, the second a batch of one.
    engine.set_processors(8);
    auto plan = w.plan(*fs, many(2));
    LinkThreads seen;
    fs->set_injector([&](std::uint64_t, FsCall c, const Path& p) { return seen.note(c, p); });
    ASSERT_TRUE(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel));
    ASSERT_EQ(seen.by_target.size(), 2u);
    for (const auto& [target, thread] : seen.by_target) EXPECT_EQ(thread, me) << target;
  }
  {
    // A game file at op 50's target ends the first batch before it: op 50 is backed up and placed
    // on the calling thread, and the ops after it form the next batch.
    TempDir d;
    World world(d.path());
    auto local = std::make_shared<FaultFs>(linux_fs());
    DeployEngine eng(local, game);
    eng.set_processors(4);
    std::vector<DesiredFile> files;
    for (int i = 0; i < 100; ++i) files.push_back(world.file("v1", fmt::format("pack/f{:04}.dat", i), "x"));
    const Path taken = world.game() / "pack/f0050.dat";
    std::filesystem::create_directories(taken.parent_path());
    test::write_text(taken, "the game's own");
    auto plan = world.plan(*local, files);
    ASSERT_EQ(plan.ops[50].target.get(), taken);
    LinkThreads seen;
    local->set_injector([&](std::uint64_t, FsCall c, const Path& p) { return seen.note(c, p); });
    auto j = run_deploy(eng, world.ctx, plan, "d1", nullptr, kNoCancel);
    ASSERT_TRUE(j) << j.error().to_text();
    EXPECT_EQ(seen.by_target.at(taken), me);
    EXPECT_EQ(slices(plan, seen, 1, 50).size(), 4u) << "ops 1 to 49: one batch in four slices";
    EXPECT_EQ(slices(plan, seen, 51, 100).size(), 4u) << "ops 51 to 99: the next batch";
    const auto& entry = j->files.at(plan.ops[50].key.get());
    ASSERT_TRUE(entry.backup);
    EXPECT_EQ(test::read_text(*entry.backup), "the game's own");
  }
}

// A target that was free when the deploy began and is taken before its link is made (the game or
// the player put a file there meanwhile) is dealt with as one found taken: the file there is backed
// up and the package's file placed over it, and every op is reported once, in order.
TEST_F(ApplyTest, ATargetTakenAfterTheRunLookedIsBackedUpLikeOneFoundTaken) {
  for (const int taken_at : {1, 50, 99}) {
    SCOPED_TRACE(taken_at);
    TempDir d;
    World world(d.path());
    auto local = std::make_shared<FaultFs>(linux_fs());
    DeployEngine eng(local, game);
    eng.set_processors(4);
    std::vector<DesiredFile> files;
    for (int i = 0; i < 100; ++i) files.push_back(world.file("v1", fmt::format("pack/f{:04}.dat", i), "x"));
    auto plan = world.plan(*local, files);
    const Path taken = plan.ops[static_cast<std::size_t>(taken_at)].target.get();
    // The file appears once the first link (op 0's, placed alone) is made.
    std::atomic<bool> put{false};
    local->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
      if (c == FsCall::Link && p != taken && !put.exchange(true)) test::write_text(taken, "put there meanwhile");
      return std::nullopt;
    });
    std::vector<std::uint64_t> reported;
    auto j = run_deploy(eng, world.ctx, plan, "d1", [&](const ApplyProgress& p) { reported.push_back(p.done); },
                        kNoCancel);
    local->set_injector(nullptr);
    ASSERT_TRUE(j) << j.error().to_text();
    ASSERT_EQ(reported.size(), 101u);
    for (std::size_t i = 0; i <= 100; ++i) EXPECT_EQ(reported[i], i);
    ASSERT_EQ(j->files.size(), 100u);
    for (const auto& [k, f] : j->files) EXPECT_TRUE(f.is_intact(*linux_fs())) << k;
    const auto& entry = j->files.at(plan.ops[static_cast<std::size_t>(taken_at)].key.get());
    ASSERT_TRUE(entry.backup);
    EXPECT_EQ(test::read_text(*entry.backup), "put there meanwhile");
    EXPECT_FALSE(world.pending_exists());
  }
}

// Removals are taken out folder by folder, each folder wholly on one thread; each is reported, in op
// order, before it is taken out, and a cancel asked at one's report stops the undeploy before the
// next removal (in the first folder, or in a later one while earlier folders are taken out): every
// file taken out goes back.
TEST_F(ApplyTest, RemovalsGoFolderByFolderEachReportedBeforeItRunsAndACancelStopsAtTheNext) {
  for (const std::optional<std::size_t> cancel_at : {std::optional<std::size_t>(), std::optional<std::size_t>(10),
                                                     std::optional<std::size_t>(131)}) {
    const bool cancelling = cancel_at.has_value();
    SCOPED_TRACE(cancelling ? fmt::format("cancelled at removal {}", *cancel_at) : std::string("to the end"));
    TempDir here;
    World world{here.path()};
    auto local = std::make_shared<FaultFs>(linux_fs());
    DeployEngine eng(local, game);
    eng.set_processors(8);
    const auto files = in_folders(world, 6, 40);
    const auto before = test::snapshot(world.game());
    auto plan = world.plan(*local, files);
    ASSERT_TRUE(run_deploy(eng, world.ctx, plan, "d1", nullptr, kNoCancel));
    const auto deployed = test::snapshot(world.game());

    // A file changed outside the program stays, a missing one is no error.
    const auto changed = world.game() / "pack2/f007.dat";
    std::filesystem::remove(changed);
    test::write_text(changed, "changed by the player");
    std::filesystem::remove(world.game() / "pack4/f011.dat");

    std::mutex mutex;
    std::vector<ApplyProgress> reports;
    std::set<Path, PathLess> reported;
    std::vector<Path> unlinked;
    std::map<std::string, std::unordered_set<std::thread::id>> threads;
    bool unlinked_before_report = false;
    local->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
      const std::string folder = p.parent_path().filename().string();
      if (c != FsCall::Unlink || !folder.starts_with("pack")) return std::nullopt;
      std::lock_guard lock(mutex);
      threads[folder].insert(std::this_thread::get_id());
      if (!reported.contains(p)) unlinked_before_report = true;
      unlinked.push_back(p);
      return std::nullopt;
    });
    CancelFlag cancel{false};
    auto undone = undeploy_everything(
        eng, world.ctx,
        [&](const ApplyProgress& p) {
          if (p.phase != "applying") return;
          std::lock_guard lock(mutex);
          reports.push_back(p);
          reported.insert(p.path);
          if (cancelling && p.done == *cancel_at) cancel = true;
        },
        cancel);
    local->set_injector(nullptr);
    EXPECT_FALSE(unlinked_before_report) << "every removal's report comes before its file is taken out";
    for (const auto& [folder, seen] : threads) EXPECT_EQ(seen.size(), 1u) << folder << ": one thread per folder";
    if (cancelling) {
      // pack2/f007 was changed and pack4/f011 is gone: neither is unlinked.
      std::size_t expected = *cancel_at + 1;
      if (*cancel_at >= 2 * 40 + 7) --expected;
      EXPECT_EQ(unlinked.size(), expected) << "removals 0 to the cancelled one, then the cancel";
      ASSERT_FALSE(undone);
      EXPECT_EQ(undone.error().kind(), DeployError::Kind::Cancelled);
      const auto now = test::snapshot(world.game());
      for (const Path& p : unlinked) {
        const std::string rel = std::filesystem::relative(p.std_path(), world.game()).string();
        ASSERT_TRUE(now.contains(rel)) << rel << " is put back";
        EXPECT_EQ(now.at(rel), deployed.at(rel));
      }
      EXPECT_FALSE(world.pending_exists());
      continue;
    }
    ASSERT_TRUE(undone) << undone.error().to_text();
    EXPECT_EQ(unlinked.size(), files.size() - 2) << "all but the changed and the missing file";
    const std::size_t n = files.size();
    ASSERT_EQ(reports.size(), n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(reports[i].done, i);
      EXPECT_EQ(reports[i].total, n);
    }
    EXPECT_EQ(reports[n].done, n);
    EXPECT_EQ(reports[n].path, Path());
    auto expected = test::files_only(before);
    expected[std::filesystem::relative(changed, world.game()).string()] = "F:changed by the player";
    EXPECT_EQ(test::files_only(test::snapshot(world.game())), expected);
    EXPECT_FALSE(world.pending_exists());
  }
}

// A cancel asked while a batch is gathered is not seen inside the batch: every link of it is made,
// then the deploy goes back whole. Copies are never batched: each is made on the calling thread and
// a cancel stops the deploy at the next op.
TEST_F(ApplyTest, ACancelIsSeenBetweenBatchesAndBetweenCopies) {
  for (DeployMethod method : {DeployMethod::Hardlink, DeployMethod::Copy}) {
    SCOPED_TRACE(std::string(method_text(method)));
    TempDir here;
    World world{here.path()};
    world.ctx.method = method;
    const auto before = test::snapshot(world.game());
    auto local = std::make_shared<FaultFs>(linux_fs());
    DeployEngine eng(local, game);
    eng.set_processors(8);
    std::vector<DesiredFile> files;
    for (int i = 0; i < 300; ++i) files.push_back(world.file("v1", fmt::format("pack/f{:04}.dat", i), "x"));
    auto plan = world.plan(*local, files);
    std::mutex mutex;
    std::unordered_set<std::thread::id> threads;
    std::atomic<std::uint64_t> placed{0};
    const FsCall placing = method == DeployMethod::Copy ? FsCall::CopyFile : FsCall::Link;
    local->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
      if (c != placing || p.parent_path() != world.game() / "pack") return std::nullopt;
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      ++placed;
      return std::nullopt;
    });
    CancelFlag cancel{false};
    auto r = run_deploy(eng, world.ctx, plan, "d1",
                        [&](const ApplyProgress& p) {
                          if (p.phase == "applying" && p.done == 10) cancel = true;
                        },
                        cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DeployError::Kind::Cancelled);
    if (method == DeployMethod::Copy) {
      EXPECT_EQ(placed.load(), 11u) << "ops 0 to 10, then the cancel";
      EXPECT_EQ(threads, (std::unordered_set<std::thread::id>{std::this_thread::get_id()}));
    } else {
      EXPECT_EQ(placed.load(), 257u) << "op 0, then the whole batch of ops 1 to 256";
    }
    local->set_injector(nullptr);
    EXPECT_EQ(test::snapshot(world.game()), before);
    EXPECT_FALSE(world.pending_exists());
  }
}

// A crash point inside a batch's range ends the batch before it: pending.json counts every op
// before it, each with its own result, and the deploy rolls forward from there.
TEST_F(ApplyTest, ACrashPointInsideABatchEndsTheBatchBeforeIt) {
  struct CrashAt : FaultHook {
    std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
    bool crash_before_op(std::uint64_t index) override { return index == 100; }
  } hook;
  auto local = std::make_shared<FaultFs>(linux_fs());
  DeployEngine crashing(local, game, &hook);
  crashing.set_processors(4);
  auto plan = w.plan(*local, many(300));
  LinkThreads seen;
  local->set_injector([&](std::uint64_t, FsCall c, const Path& p) { return seen.note(c, p); });
  auto r = run_deploy(crashing, w.ctx, plan, "d1", nullptr, kNoCancel);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind(), DeployError::Kind::SimulatedCrash);
  EXPECT_EQ(seen.links.load(), 100u);
  auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->completed, 100u);
  ASSERT_EQ(pending->results.size(), 100u);
  for (std::size_t i = 0; i < pending->completed; ++i) ASSERT_EQ(pending->results[i].key, pending->ops[i].key.get()) << i;
  DeployEngine healthy(linux_fs(), game);
  auto rec = recover_pending_deploy(healthy, w.ctx, nullptr);
  ASSERT_TRUE(rec) << rec.error().to_text();
  EXPECT_EQ(rec->kind, RecoveryOutcome::Kind::RolledForward);
  auto j = read_deployed_journal(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value().value();
  ASSERT_EQ(j.files.size(), plan.ops.size());
  for (const auto& op : plan.ops) EXPECT_TRUE(j.files.at(op.key.get()).is_intact(*linux_fs())) << op.key.get();
}

// Before a long deploy touches anything, pending.json says of every new file whether its target
// was free and names each folder the deploy will make once, in op order and parents after their
// folder, also where the runs of one folder's files fall into different chunks of the plan, which
// the engine's threads look at side by side.
TEST_F(ApplyTest, ALongPlanNotesEveryTargetAndEachNewFolderOnceBeforeTouchingAnything) {
  std::vector<DesiredFile> files;
  for (int i = 0; i < 3000; ++i) files.push_back(w.file("v1", fmt::format("a/deep/f{:04}.dat", i), "A"));
  for (int i = 0; i < 1500; ++i) files.push_back(w.file("v1", fmt::format("b/f{:04}.dat", i), "B"));
  for (int i = 0; i < 600; ++i) files.push_back(w.file("v1", fmt::format("c/f{:04}.dat", i), "C"));
  // The game has folder "b" already, with every third of its files.
  std::filesystem::create_directories(w.game() / "b");
  for (int i = 0; i < 1500; i += 3) std::ofstream(w.game() / fmt::format("b/f{:04}.dat", i)) << "game";
  const auto before = test::snapshot(w.game());
  struct CrashFirst : FaultHook {
    std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
    bool crash_before_op(std::uint64_t index) override { return index == 0; }
  } hook;
  DeployEngine crashing(linux_fs(), game, &hook);
  crashing.set_processors(4);
  auto plan = w.plan(*linux_fs(), files);
  ASSERT_EQ(plan.ops.size(), 5100u);
  auto r = run_deploy(crashing, w.ctx, plan, "d1", nullptr, kNoCancel);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind(), DeployError::Kind::SimulatedCrash);
  EXPECT_EQ(test::snapshot(w.game()), before);
  auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value().value();
  EXPECT_EQ(pending.new_dirs, (std::vector<Path>{w.game() / "a/deep", w.game() / "a", w.game() / "c"}));
  ASSERT_EQ(pending.ops.size(), 5100u);
  for (const auto& op : pending.ops) {
    const std::string name = op.target.get().filename().string();
    const bool game_file = op.target.get().parent_path() == w.game() / "b" && std::stoi(name.substr(1, 4)) % 3 == 0;
    ASSERT_EQ(op.target_free, std::optional<bool>(!game_file)) << op.target.get().native();
  }
}

// The native registry placed where the game folder holds something already is marked, in the
// pending journal written before anything is touched, to keep what stands there: a file, or a link
// that leads nowhere. A mod's file over a game file keeps its reason.
TEST_F(ApplyTest, TheRegistryOverAnythingAtItsTargetIsMarkedToKeepIt) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    OpReason registry;
  };
  const Case cases[] = {
      {"nothing there", [](const std::filesystem::path&) {}, OpReason::Changed},
      {"a file", [](const std::filesystem::path& t) { test::write_text(t, "the player's"); },
       OpReason::PreserveOriginal},
      {"a dangling link",
       [](const std::filesystem::path& t) {
         std::filesystem::create_directories(t.parent_path());
         std::filesystem::create_symlink(t.parent_path() / "gone.json", t);
       },
       OpReason::PreserveOriginal},
  };
  struct CrashFirst : FaultHook {
    std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
    bool crash_before_op(std::uint64_t index) override { return index == 0; }
  } hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    World world(d.path());
    const std::string bytes = "hi";
    DesiredFile registry;
    registry.root = "game";
    registry.rel = std::string(kNativeRegistryRel);
    registry.generated = GeneratedFile{std::string(kNativeRegistryKey), {bytes.begin(), bytes.end()}};
    registry.size = bytes.size();
    registry.sha256 = platform::sha256(bytes);
    registry.method = DeployMethod::Copy;
    registry.source = generated_registry_path(*registry.sha256.digest(), world.ctx.staging_root);
    c.make(world.game() / std::string(kNativeRegistryRel));
    const auto before = test::snapshot(world.game());
    DeployEngine crashing(linux_fs(), game, &hook);
    auto plan = world.plan(*linux_fs(), {registry, world.file("v1", "readme.txt", "MINE")});
    auto r = run_deploy(crashing, world.ctx, plan, "d1", nullptr, kNoCancel);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind(), DeployError::Kind::SimulatedCrash);
    EXPECT_EQ(test::snapshot(world.game()), before);
    auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(world.ctx.staging_root)).value().value();
    std::map<std::string, OpReason> reasons;
    for (const auto& op : pending.ops) reasons[op.key.get()] = op.reason;
    EXPECT_EQ(reasons, (std::map<std::string, OpReason>{{"game:/" + std::string(kNativeRegistryRel), c.registry},
                                                        {"game:/readme.txt", OpReason::Changed}}));
  }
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
    EXPECT_EQ(std::get<DeployError::Io>(r.error().value).path, bad);
    if (throws) {
      EXPECT_NE(r.error().to_text().find("worker blew up"), std::string::npos);
    }
    EXPECT_TRUE(logs.has_message("deploy op failed; rolling back"));
    EXPECT_FALSE(world.pending_exists());
    EXPECT_FALSE(std::filesystem::exists(world.game() / "p")) << "every placed link is taken out again";
  }
}

// A link placed after the batch's failed one that can't be taken back stays for the rollback, which
// removes it; the take-back only warns, naming the target and the error.
TEST_F(ApplyTest, ALinkThatCannotBeTakenBackWarnsAndTheRollbackRemovesIt) {
  std::vector<DesiredFile> files;
  for (int i = 0; i < 40; ++i) files.push_back(w.file("v1", "p/f" + std::to_string(100 + i), "x"));
  engine.set_processors(4);
  auto plan = w.plan(*fs, files);
  const Path bad = w.game() / "p/f103";
  const Path stuck = w.game() / "p/f107";
  std::atomic<int> stuck_unlinks{0};
  fs->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
    if (c == FsCall::Link && p == bad) return IoError::from_errno(EIO);
    if (c == FsCall::Unlink && p == stuck && stuck_unlinks++ == 0) return IoError::from_errno(EACCES);
    return std::nullopt;
  });
  platform::LogCapture logs;
  auto r = run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<DeployError::Io>(r.error().value).path, bad);
  bool warned = false;
  for (const auto& rec : logs.records()) {
    if (rec.message != "could not take back a link after a failed op; the rollback retries") continue;
    warned = true;
    EXPECT_EQ(rec.target, "qv_deploy::engine");
    ASSERT_NE(rec.field("target"), nullptr);
    EXPECT_EQ(*rec.field("target"), stuck.string());
    ASSERT_NE(rec.field("error"), nullptr);
    EXPECT_NE(rec.field("error")->find("delete file"), std::string::npos) << *rec.field("error");
  }
  EXPECT_TRUE(warned);
  EXPECT_GE(stuck_unlinks.load(), 2) << "the rollback tried again";
  EXPECT_FALSE(std::filesystem::exists(w.game() / "p"));
  EXPECT_FALSE(w.pending_exists());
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
  EXPECT_EQ(full.error().kind(), DeployError::Kind::NoSpace);
  EXPECT_EQ(std::get<DeployError::NoSpace>(full.error().value).needed, 4u + 2u);  // bin/x.dll and sub/b.dat, the ops from the failed one on
}

// Every placed file is looked at once more after the last op: one that lost its size meanwhile
// (changed by something else while the deploy ran) fails the deploy, which is rolled back.
TEST_F(ApplyTest, AFileChangedAfterItWasPlacedFailsTheVerificationAndTheDeployIsRolledBack) {
  auto plan = w.plan(*fs, w.v1());
  const std::size_t n = plan.ops.size();
  auto r = run_deploy(engine, w.ctx, plan, "d1", [&](const ApplyProgress& p) {
    if (p.phase == "applying" && p.done == n) {
      std::filesystem::remove(w.game() / "a.asi");
      test::write_text(w.game() / "a.asi", "A1 and more");
    }
  }, kNoCancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeployError::Kind::VerifyFailed);
  EXPECT_EQ(r.error().to_text(), "post-deploy verification failed for " + (w.game() / "a.asi").string());
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "ORIGX");
  EXPECT_FALSE(std::filesystem::exists(w.game() / "sub/b.dat"));
  EXPECT_FALSE(w.pending_exists());
  EXPECT_TRUE(w.journal_summary().empty());
}

// The verification over many ops in several folders: a removal's target is not looked at, a link
// at a target is followed to its file, and what fails is named by the first failing op in op
// order, also at the edges of the chunks the ops are looked at in, on any number of threads.
TEST(VerifyAppliedTest, TheFirstFailingOpInOpOrderIsNamedOnAnyNumberOfThreads) {
  test::TempDir dir;
  const Path game = dir.path() / "game";
  auto rel_of = [](std::size_t i) {
    const std::string n = std::to_string(10000 + i).substr(1);
    return "d" + n.substr(0, 2) + "/f" + n + ".dat";
  };
  auto target_of = [&](std::size_t i) { return game / rel_of(i); };
  constexpr std::size_t kOps = 4500;
  DeployOpList ops;
  for (std::size_t i = 0; i < kOps; ++i) {
    DeployOp op;
    op.key = "game:/" + rel_of(i);
    op.target = target_of(i);
    if (i % 7 == 3) {
      op.prev = DeployedFile{};  // a removal: its target is gone
    } else {
      op.new_file = DesiredFile{"game", rel_of(i), "/src/" + rel_of(i), 2, {}, {}, {}, {}, {}};
      test::write_text(target_of(i).std_path(), "ab");
    }
    ops.push_back(std::move(op));
  }
  // Targets made wrong before each case and put right after it: gone, of another size, a link to a
  // file of the right size, a link to nothing.
  enum class Wrong { Gone, Resized, LinkToFile, LinkToNothing };
  struct Case {
    std::vector<std::pair<std::size_t, Wrong>> wrong;
    std::optional<std::size_t> named;  // none: the verification passes
  };
  const Case cases[] = {
      {{}, {}},
      {{{0, Wrong::Gone}}, 0},
      {{{4499, Wrong::Resized}}, 4499},
      {{{2048, Wrong::Gone}, {2046, Wrong::Resized}}, 2046},
      {{{4096, Wrong::Resized}, {2049, Wrong::LinkToNothing}}, 2049},
      {{{11, Wrong::LinkToFile}, {1000, Wrong::LinkToFile}}, {}},
      {{{3, Wrong::LinkToNothing}, {2047, Wrong::Resized}}, {}},  // removals
      {{{11, Wrong::LinkToFile}, {3500, Wrong::Gone}, {4001, Wrong::Gone}}, 3500},
  };
  for (const auto& c : cases) {
    for (const auto& [i, how] : c.wrong) {
      const auto t = target_of(i).std_path();
      std::filesystem::remove(t);
      if (how == Wrong::Resized) test::write_text(t, "abc");
      if (how == Wrong::LinkToFile) {
        test::write_text(dir.path() / "elsewhere.dat", "xy");
        std::filesystem::create_symlink(dir.path() / "elsewhere.dat", t);
      }
      if (how == Wrong::LinkToNothing) std::filesystem::create_symlink(dir.path() / "nothing.dat", t);
    }
    for (unsigned threads : {1u, 3u, 8u}) {
      auto verified = verify_applied(*linux_fs(), ops, threads);
      if (!c.named) {
        EXPECT_TRUE(verified) << threads << ": " << verified.error().to_text();
      } else {
        ASSERT_FALSE(verified) << threads << " threads, op " << *c.named;
        EXPECT_EQ(verified.error().to_text(), "post-deploy verification failed for " + target_of(*c.named).string())
            << threads << " threads";
      }
    }
    for (const auto& [i, how] : c.wrong) {
      std::filesystem::remove(target_of(i).std_path());
      test::write_text(target_of(i).std_path(), "ab");
    }
  }
}

TEST_F(ApplyTest, RunChecksBeforeTouchingAnything) {
  auto plan = w.plan(*fs, w.v1());
  for (std::string bad : {"a/b", "..", ""})
    EXPECT_EQ(run_deploy(engine, w.ctx, plan, bad, nullptr, kNoCancel).error().kind(), DeployError::Kind::InvalidTarget);
  EXPECT_TRUE(std::regex_match(new_deploy_id(), std::regex(R"(^\d{8}T\d{9}Z-[0-9a-f]{8}$)")));
  game->running = true;
  EXPECT_EQ(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel).error().kind(), DeployError::Kind::GameRunning);
  game->running = false;
  ASSERT_TRUE(run_deploy(engine, w.ctx, plan, "d1", nullptr, kNoCancel));
  EXPECT_EQ(run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel).error().kind(), DeployError::Kind::StalePlan);
  auto none = w.plan(*fs, w.v1());
  EXPECT_TRUE(none.ops.empty());
  auto updated = std::filesystem::last_write_time(w.staging() / "journal/deployed.json");
  ASSERT_TRUE(run_deploy(engine, w.ctx, none, "d3", nullptr, kNoCancel));
  EXPECT_EQ(std::filesystem::last_write_time(w.staging() / "journal/deployed.json"), updated);
}

// An interrupted deploy is settled also while the game runs; the full undeploy after it still
// waits for the game, as every deploy run does.
TEST_F(ApplyTest, RecoverySettlesAnInterruptedDeployWhileTheGameRuns) {
  struct CrashAt2 : FaultHook {
    std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
    bool crash_before_op(std::uint64_t i) override { return i == 2; }
  } hook;
  DeployEngine crashing(linux_fs(), game, &hook);
  ASSERT_FALSE(run_deploy(crashing, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  game->running = true;
  auto r = recover_pending_deploy(engine, w.ctx, nullptr);
  ASSERT_TRUE(r) << r.error().to_text();
  EXPECT_EQ(r->kind, RecoveryOutcome::Kind::RolledForward);
  EXPECT_FALSE(w.pending_exists());
  auto undeploy = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  ASSERT_FALSE(undeploy);
  EXPECT_EQ(undeploy.error().kind(), DeployError::Kind::GameRunning);
}

TEST_F(ApplyTest, AGameFileWithTheSameBytesAsThePackagesIsKeptAsTheOriginal) {
  for (const auto method : {DeployMethod::Copy, DeployMethod::Hardlink}) {
    // The package ships data/orig.dat byte for byte as the game has it.
    ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, {w.file("v1", "data/orig.dat", "ORIG1", method)}), "d1", nullptr,
                           kNoCancel));
    EXPECT_EQ(test::read_text(w.game() / "data/orig.dat"), "ORIG1");
    auto j = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
    ASSERT_TRUE(j) << j.error().to_text();
    // Undeploy gives the game its own file back instead of deleting it with the package's.
    ASSERT_TRUE(std::filesystem::exists(w.game() / "data/orig.dat")) << method_text(method);
    EXPECT_EQ(test::read_text(w.game() / "data/orig.dat"), "ORIG1");
  }
}

// A file asked for by another method is placed again by it: a hard link asked for where the copy
// stands takes the copy's place. A deploy undone after that puts the entry back by its own method.
TEST_F(ApplyTest, AFileAskedForByAnotherMethodIsPlacedAgainAndARollbackPutsItsOwnMethodBack) {
  const DesiredFile copied = w.file("v1", "mods/m.dat", "M", DeployMethod::Copy);
  const DesiredFile other = w.file("v1", "mods/n.dat", "N", DeployMethod::Copy);
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, {copied, other}), "d1", nullptr, kNoCancel));
  const std::filesystem::path target = w.game() / "mods/m.dat";
  ASSERT_FALSE(std::filesystem::equivalent(target, copied.source));
  DesiredFile linked = copied;
  linked.method = DeployMethod::Hardlink;
  const std::map<std::string, std::string> copies{{"game:/mods/m.dat", "game/mods/m.dat copy"},
                                                  {"game:/mods/n.dat", "game/mods/n.dat copy"}};

  // The op after it fails: the link goes and the copy is placed again.
  auto plan = w.plan(*fs, {linked, w.file("v2", "mods/n.dat", "N2", DeployMethod::Copy)});
  ASSERT_EQ(plan.ops.size(), 2u);
  ASSERT_EQ(plan.ops[0].reason, OpReason::MethodChange);
  bool failed_once = false;
  fs->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
    if (failed_once || c != FsCall::CopyFile || p.string().find("n.dat") == std::string::npos) return std::nullopt;
    failed_once = true;
    return IoError::from_errno(EIO);
  });
  auto failed = run_deploy(engine, w.ctx, plan, "d2", nullptr, kNoCancel);
  fs->set_injector(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(test::read_text(target), "M");
  EXPECT_FALSE(std::filesystem::equivalent(target, copied.source));
  EXPECT_EQ(test::read_text(w.game() / "mods/n.dat"), "N");
  EXPECT_EQ(w.journal_summary(), copies);

  // Alone, the op completes: the target is the staged file itself.
  auto done = run_deploy(engine, w.ctx, w.plan(*fs, {linked, other}), "d3", nullptr, kNoCancel);
  ASSERT_TRUE(done) << done.error().to_text();
  EXPECT_TRUE(std::filesystem::equivalent(target, copied.source));
  auto linked_summary = copies;
  linked_summary["game:/mods/m.dat"] = "game/mods/m.dat hardlink";
  EXPECT_EQ(w.journal_summary(), linked_summary);
  EXPECT_FALSE(w.pending_exists());
}

TEST_F(ApplyTest, AnEditedDeployedFileStaysAndTheOriginalItReplacedLeavesNoOrphanBackup) {
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  // The user edits the deployed copy of bin/x.dll (a hard link: break it first).
  std::filesystem::remove(w.game() / "bin/x.dll");
  test::write_text(w.game() / "bin/x.dll", "EDITED");
  // Undeploy: the edited file stays as the player's own; the original's backup, which no journal
  // lists any more and which can't go back over the player's file, goes with its empty folders.
  auto j = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  ASSERT_TRUE(j) << j.error().to_text();
  EXPECT_TRUE(j->files.empty());
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "EDITED");
  EXPECT_EQ(test::snapshot(w.staging() / "backups"), test::Snapshot{});
}

TEST_F(ApplyTest, AFolderADeployMadeThatHoldsThePlayersFileStaysRecordedOnceNothingIsDeployed) {
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, {w.file("v1", "mods/new/deep/a.bin", "A", DeployMethod::Copy)}),
                         "d1", nullptr, kNoCancel));
  test::write_text(w.game() / "mods/new/notes.txt", "mine");
  auto j = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  ASSERT_TRUE(j) << j.error().to_text();
  // The empty folder goes and leaves the record; the one with the player's file stays, and the
  // journal keeps it among the folders deploys made, so a later deploy still tidies it once empty.
  EXPECT_FALSE(std::filesystem::exists(w.game() / "mods/new/deep"));
  EXPECT_EQ(test::read_text(w.game() / "mods/new/notes.txt"), "mine");
  EXPECT_TRUE(j->files.empty());
  auto stored = read_deployed_journal(*fs, journal_dir_of(w.ctx.staging_root)).value();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->created_dirs.contains(w.game() / "mods/new"));
  EXPECT_FALSE(stored->created_dirs.contains(w.game() / "mods/new/deep"));
}

// As with a removal, the player's edit is what the target goes back to: a new version moves the
// edited file aside as the entry's backup, the original it had replaced goes with the deploy, and
// undeploying gives the edited file back with nothing left in the backups.
TEST_F(ApplyTest, EditedDeployedFileReplacedByANewVersionBecomesTheBackupInPlaceOfTheOriginal) {
  ASSERT_TRUE(run_deploy(engine, w.ctx, w.plan(*fs, w.v1()), "d1", nullptr, kNoCancel));
  std::filesystem::remove(w.game() / "bin/x.dll");
  test::write_text(w.game() / "bin/x.dll", "EDITED");
  auto updated = run_deploy(engine, w.ctx, w.plan(*fs, w.v2()), "d2", nullptr, kNoCancel);
  ASSERT_TRUE(updated) << updated.error().to_text();
  auto stored = read_deployed_journal(*fs, journal_dir_of(w.ctx.staging_root)).value();
  ASSERT_TRUE(stored);
  const auto entry = std::find_if(stored->files.begin(), stored->files.end(),
                                  [&](const auto& f) { return f.second.target == w.game() / "bin/x.dll"; });
  ASSERT_NE(entry, stored->files.end());
  ASSERT_TRUE(entry->second.backup);
  EXPECT_EQ(test::read_text(*entry->second.backup), "EDITED");
  ASSERT_TRUE(undeploy_everything(engine, w.ctx, nullptr, kNoCancel));
  EXPECT_EQ(test::read_text(w.game() / "bin/x.dll"), "EDITED");
  EXPECT_EQ(test::snapshot(w.staging() / "backups"), test::Snapshot{});
}

// One digest text in deployed.json that is no digest (a journal edited by hand, or damaged) makes
// neither the journal unreadable nor the install stuck: a deploy interrupted over it is recovered,
// forward or back (the text then stays as it was), and everything is undeployed afterwards.
TEST_F(ApplyTest, ADigestTextThatIsNoDigestBlocksNeitherRecoveryNorUndeploy) {
  const std::string bad = "not a digest";
  for (const bool rolling_back : {false, true}) {
    SCOPED_TRACE(rolling_back ? "rolled back" : "rolled forward");
    TempDir here;
    World world{here.path()};
    std::vector<DesiredFile> v1 = world.v1();
    for (auto& f : v1) f.sha256 = platform::sha256(test::read_text(f.source));
    ASSERT_TRUE(run_deploy(engine, world.ctx, world.plan(*fs, v1), "d1", nullptr, kNoCancel));
    const std::filesystem::path deployed = world.staging() / "journal/deployed.json";
    std::string text = test::read_text(deployed);
    const std::string digest = core_types::digest_hex(*v1[0].sha256.digest());
    ASSERT_NE(text.find(digest), std::string::npos);
    text.replace(text.find(digest), digest.size(), bad);
    test::write_text(deployed, text);

    struct CrashAt2 : FaultHook {
      std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
      bool crash_before_op(std::uint64_t i) override { return i == 2; }
    } hook;
    DeployEngine crashing(linux_fs(), game, &hook);
    ASSERT_FALSE(run_deploy(crashing, world.ctx, world.plan(*fs, world.v2()), "d2", nullptr, kNoCancel));
    ASSERT_TRUE(world.pending_exists());
    if (rolling_back) {
      const std::filesystem::path pending = world.staging() / "journal/pending.json";
      const std::string applying = R"("status":"applying")";
      std::string p = test::read_text(pending);
      ASSERT_NE(p.find(applying), std::string::npos);
      p.replace(p.find(applying), applying.size(), R"("status":"rollingBack")");
      test::write_text(pending, p);
    }
    auto recovered = recover_pending_deploy(engine, world.ctx, nullptr);
    ASSERT_TRUE(recovered) << recovered.error().to_text();
    EXPECT_EQ(recovered->kind, rolling_back ? RecoveryOutcome::Kind::RolledBack : RecoveryOutcome::Kind::RolledForward);
    EXPECT_FALSE(world.pending_exists());
    if (rolling_back) {
      EXPECT_NE(test::read_text(deployed).find("\"" + bad + "\""), std::string::npos);
      EXPECT_EQ(test::read_text(world.game() / "a.asi"), "A1");
    } else {
      EXPECT_EQ(test::read_text(world.game() / "a.asi"), "A2");
    }

    auto undone = undeploy_everything(engine, world.ctx, nullptr, kNoCancel);
    ASSERT_TRUE(undone) << undone.error().to_text();
    EXPECT_TRUE(undone->files.empty());
    test::Snapshot originals;
    for (const auto& [rel, content] : test::originals()) originals[rel] = "F:" + content;
    EXPECT_EQ(test::files_only(test::snapshot(world.game())), originals);
  }
}

}  // namespace
}  // namespace qv::deploy

namespace qv::deploy {
namespace {

// A deploy killed after its files were placed but before the count of completed ops reached the
// disk, whose staged sources are gone before the recovery: the rollback knows its files only by
// what the pending journal carries. It takes back the new file from the target that was free and
// the replacement whose original it backed up, and leaves a game file that has the very bytes of
// the new one, since that target was not free when the deploy began.
TEST(UncountedRollbackTest, SourcesGoneTheRollbackTakesBackOnlyWhatTheDeployPlaced) {
  for (DeployMethod method : {DeployMethod::Copy, DeployMethod::Hardlink}) {
    SCOPED_TRACE(std::string(method_text(method)));
    TempDir dir;
    World w{dir.path()};
    w.ctx.method = method;
    const test::Snapshot vanilla = test::snapshot(w.game());
    std::vector<DesiredFile> files = {w.file("v1", "c/d/new.dat", "NEW"), w.file("v1", "readme.txt", "R"),
                                      w.file("v1", "data/orig.dat", "MODO")};
    for (auto& f : files) f.sha256 = sha256_file(*linux_fs(), f.source).value();
    struct CrashAtEnd : FaultHook {
      std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
      bool crash_before_op(std::uint64_t i) override { return i == 3; }
    } hook;
    auto game = std::make_shared<test::GameNotRunning>();
    DeployEngine crashing(linux_fs(), game, &hook);
    ASSERT_FALSE(run_deploy(crashing, w.ctx, w.plan(*linux_fs(), files), "d1", nullptr, kNoCancel));
    const Path jdir = journal_dir_of(w.ctx.staging_root);
    auto pending = read_pending_deploy(*linux_fs(), jdir).value().value();
    pending.completed = 0;
    pending.results.clear();
    ASSERT_TRUE(write_pending_deploy(*linux_fs(), jdir, pending));
    std::filesystem::rename(dir.path() / "src", dir.path() / "src-aside");

    DeployEngine engine(linux_fs(), game);
    auto rec = recover_pending_deploy(engine, w.ctx, nullptr);
    ASSERT_TRUE(rec) << rec.error().to_text();
    EXPECT_EQ(rec->kind, RecoveryOutcome::Kind::RolledBack);
    EXPECT_EQ(test::snapshot(w.game()), vanilla);
    EXPECT_EQ(test::snapshot(w.staging() / "backups"), test::Snapshot{});
    EXPECT_FALSE(w.pending_exists());
  }
}

}  // namespace
}  // namespace qv::deploy
