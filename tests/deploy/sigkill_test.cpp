// Deploys, undeploys and recoveries killed with a real SIGKILL at random points, then settled by a
// recovery in another process: the game folder must end as it was before the killed run or as
// that run would have left it, byte for byte and folder for folder, with no temporary copy and no
// file that no journal lists, and a full undeploy must bring back every original and leave no
// folder a deploy made. Where the kill left a pending journal, deployed.json is also removed, cut
// short or replaced by an older one before the recovery: the pending journal alone must do.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "qv/deploy/file_checks.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::befall;
using test::fate_name;
using test::files_only;
using test::JournalFate;
using test::links_below;
using test::Snapshot;
using test::TempDir;
using test::World;
namespace fs = std::filesystem;

using test::kNoCancel;

// The files of the two mod versions: replacements of version 1's files, new files, removals of
// files that version 2 drops, and a replacement of a game original (which is backed up).
std::vector<DesiredFile> files_v1(World& w) {
  std::vector<DesiredFile> out;
  for (int i = 0; i < 40; ++i) out.push_back(w.file("v1", "pack/a" + std::to_string(i) + ".dat", "one" + std::to_string(i)));
  for (int i = 0; i < 30; ++i) out.push_back(w.file("v1", "old/r" + std::to_string(i) + ".dat", "gone" + std::to_string(i)));
  out.push_back(w.file("v1", "bin/x.dll", "MODX"));
  return out;
}

std::vector<DesiredFile> files_v2(World& w) {
  std::vector<DesiredFile> out;
  for (int i = 0; i < 40; ++i) out.push_back(w.file("v2", "pack/a" + std::to_string(i) + ".dat", "two" + std::to_string(i)));
  for (int i = 0; i < 60; ++i)
    out.push_back(w.file("v2", "pack/b" + std::to_string(i) + ".dat", std::string(200 + i, 'a' + i % 26)));
  // Files in folders that no deploy made yet, some nested: a rollback or a later restore must take
  // every one of those folders away again.
  for (int i = 0; i < 24; ++i)
    out.push_back(w.file("v2", "fresh/d" + std::to_string(i % 4) + "/e" + std::to_string(i % 3) + "/n" +
                                   std::to_string(i) + ".dat",
                         std::string(50 + i, 'n')));
  out.push_back(w.file("v2", "bin/x.dll", "MODX2"));
  out.push_back(w.file("v2", "data/orig.dat", "MODO"));
  // Package files come with their digest, which lets a rollback recognise a copy whose staged
  // source has gone.
  for (auto& f : out) f.sha256 = sha256_file(*linux_fs(), f.source).value();
  return out;
}

void deploy(World& w, const std::vector<DesiredFile>& files) {
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto plan = w.plan(engine.fs(), files);
  auto r = run_deploy(engine, w.ctx, plan, new_deploy_id(), nullptr, kNoCancel);
  ASSERT_TRUE(r) << r.error().to_text();
}

enum class Run { Deploy, Undeploy };

// What the killed child does, in a world deployed with version 1.
void child_run(World& w, const std::vector<DesiredFile>& v2, Run what, Fs& fs) {
  DeployEngine engine(std::shared_ptr<Fs>(&fs, [](Fs*) {}), std::make_shared<test::GameNotRunning>());
  if (what == Run::Deploy) {
    auto plan = w.plan(fs, v2);
    (void)run_deploy(engine, w.ctx, plan, new_deploy_id(), nullptr, kNoCancel);
  } else {
    (void)undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  }
}

// One world deployed with a few files and then with version 1, with the text of deployed.json
// after the first deploy (an older journal) and the states before and after the run under test.
struct Scene {
  TempDir dir;
  World w{dir.path()};
  Snapshot vanilla;
  std::vector<DesiredFile> v2;
  std::string older;
  explicit Scene(DeployMethod method) {
    w.ctx.method = method;
    v2 = files_v2(w);  // every staged file exists from the start, as in a real staging folder
    vanilla = test::snapshot(w.game());
    deploy(w, {w.file("v0", "pack/a0.dat", "zero"), w.file("v0", "old/r0.dat", "gone0")});
    older = test::read_text(journal_dir_of(w.ctx.staging_root) / "deployed.json");
    deploy(w, files_v1(w));
  }
  // The game folder, link texts relative to the world.
  Snapshot game() const { return links_below(test::snapshot(w.game()), dir.path()); }
};

struct KillReference {
  Snapshot before, after;
  std::uint64_t calls = 0;
  // The calls between which pending.json exists: from the rename that first puts it in place to
  // the removal that ends the run.
  std::uint64_t pending_from = 0, pending_to = 0;
  std::chrono::microseconds duration{};
};

KillReference reference(Run what, DeployMethod method) {
  Scene s(method);
  KillReference ref;
  ref.before = s.game();
  FaultFs counting(linux_fs());
  std::optional<std::uint64_t> from, to;
  counting.set_injector([&](std::uint64_t i, FsCall call, const Path& p) -> std::optional<IoError> {
    if (call == FsCall::Rename && !from && p.filename() == "pending.json.tmp") from = i;
    if (call == FsCall::Unlink && p.filename() == "pending.json") to = i;
    return std::nullopt;
  });
  auto start = std::chrono::steady_clock::now();
  child_run(s.w, s.v2, what, counting);
  ref.duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ref.calls = counting.calls();
  ref.after = s.game();
  EXPECT_FALSE(s.w.pending_exists());
  EXPECT_TRUE(from && to && *from + 1 < *to);
  ref.pending_from = from.value_or(0) + 1;
  ref.pending_to = to.value_or(ref.calls - 1);
  return ref;
}

// Kills a child running `what` at file-system call `kill_at`, or after `kill_after` when no call
// is given. Gives whether the child was killed before it finished.
bool run_and_kill(World& w, const std::vector<DesiredFile>& v2, Run what, std::optional<std::uint64_t> kill_at, std::chrono::microseconds kill_after) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    FaultFs fs(linux_fs());
    if (kill_at) {
      fs.set_injector([at = *kill_at](std::uint64_t i, FsCall, const Path&) -> std::optional<IoError> {
        if (i == at) ::raise(SIGKILL);
        return std::nullopt;
      });
    }
    child_run(w, v2, what, fs);
    _exit(0);
  }
  if (!kill_at) {
    std::this_thread::sleep_for(kill_after);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

std::vector<std::string> temp_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().ends_with(".qvtmp")) out.push_back(it->path().string());
  return out;
}

// Every file in the game folder is an untouched original or is listed in deployed.json.
void expect_every_file_accounted_for(World& w, const Snapshot& vanilla, const std::string& label) {
  auto j = read_deployed_journal(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value();
  std::set<std::string> listed;
  if (j)
    for (const auto& [k, f] : j->files) listed.insert(fs::relative(f.target, w.game()).string());
  for (const auto& [rel, v] : files_only(test::snapshot(w.game()))) {
    auto it = vanilla.find(rel);
    bool original = it != vanilla.end() && it->second == v;
    EXPECT_TRUE(original || listed.contains(rel)) << label << ": " << rel << " is in no journal";
  }
}

// Recovery in this process (not the killed one), then the checks, then a full undeploy.
void settle_and_check(Scene& s, const KillReference& ref, const std::string& label, bool must_be_before) {
  World& w = s.w;
  const Snapshot& vanilla = s.vanilla;
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  auto rec = recover_pending_deploy(engine, w.ctx, nullptr);
  ASSERT_TRUE(rec) << label << ": " << rec.error().to_text();
  EXPECT_FALSE(w.pending_exists()) << label;
  Snapshot now = s.game();
  if (must_be_before) EXPECT_EQ(now, ref.before) << label;
  else EXPECT_TRUE(now == ref.before || now == ref.after) << label;
  EXPECT_EQ(temp_files(w.game()), std::vector<std::string>{}) << label;
  expect_every_file_accounted_for(w, vanilla, label);
  auto undone = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
  ASSERT_TRUE(undone) << label << ": " << undone.error().to_text();
  EXPECT_EQ(test::snapshot(w.game()), vanilla) << label;
  EXPECT_EQ(temp_files(w.game()), std::vector<std::string>{}) << label;
}

struct Case {
  const char* name;
  Run what;
  DeployMethod method;            // of the killed run
  DeployMethod recovery_method;   // of the recovery (a user may change it in between)
  bool force_rollback;            // a staged source of a remaining op disappears before recovery
};

// Staged sources go missing before recovery: the last op that places a file and is not counted
// complete loses its source, so the deploy must be rolled back. Gives the moved source to put back.
std::optional<std::pair<fs::path, fs::path>> hide_a_remaining_source(World& w) {
  auto pending = read_pending_deploy(*linux_fs(), journal_dir_of(w.ctx.staging_root)).value();
  if (!pending || pending->status != PendingStatus::Applying) return std::nullopt;
  for (std::size_t i = pending->ops.size(); i-- > pending->completed;) {
    const auto& op = pending->ops[i];
    if (!op.new_file) continue;
    fs::path src = op.new_file->source, aside = src;
    aside += ".aside";
    fs::rename(src, aside);
    return std::pair{src, aside};
  }
  return std::nullopt;
}

TEST(SigkillTest, KilledRunsEndBeforeOrAfterAndLeaveNothingBehind) {
  const Case cases[] = {
      {"copy deploy", Run::Deploy, DeployMethod::Copy, DeployMethod::Copy, false},
      {"undeploy", Run::Undeploy, DeployMethod::Copy, DeployMethod::Copy, false},
      {"copy deploy rolled back", Run::Deploy, DeployMethod::Copy, DeployMethod::Copy, true},
      {"copy deploy recovered by hard links", Run::Deploy, DeployMethod::Copy, DeployMethod::Hardlink, false},
      {"copy deploy rolled back by hard links", Run::Deploy, DeployMethod::Copy, DeployMethod::Hardlink, true},
      {"hard-link deploy", Run::Deploy, DeployMethod::Hardlink, DeployMethod::Hardlink, false},
      {"hard-link deploy rolled back", Run::Deploy, DeployMethod::Hardlink, DeployMethod::Hardlink, true},
      {"hard-link undeploy", Run::Undeploy, DeployMethod::Hardlink, DeployMethod::Hardlink, false},
      {"symbolic-link deploy", Run::Deploy, DeployMethod::Symlink, DeployMethod::Symlink, false},
      {"symbolic-link deploy rolled back", Run::Deploy, DeployMethod::Symlink, DeployMethod::Symlink, true},
  };
  // Kills at a call while pending.json exists, each followed by one fate of deployed.json; then
  // kills at any call and after any time, deployed.json left as it is. Keeps the test within
  // seconds, also under sanitizers.
  constexpr JournalFate kFates[] = {JournalFate::Removed, JournalFate::CutShort, JournalFate::Older};
  constexpr int kInPending = 3, kByCall = 2, kByTime = 1;
  int befallen = 0;
  const char* fixed = std::getenv("QV_SIGKILL_SEED");  // to replay a failure
  const std::uint32_t seed = fixed ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::cout << "sigkill test seed " << seed << "\n";
  std::mt19937 rng(seed);
  for (const Case& c : cases) {
    const KillReference ref = reference(c.what, c.method);
    ASSERT_NE(ref.before, ref.after) << c.name;
    ASSERT_GT(ref.calls, 100u) << c.name;
    for (int it = 0; it < kInPending + kByCall + kByTime; ++it) {
      Scene s(c.method);
      const bool in_pending = it < kInPending, by_call = it < kInPending + kByCall;
      const JournalFate fate = in_pending ? kFates[it] : JournalFate::Kept;
      std::uint64_t at = in_pending ? std::uniform_int_distribution<std::uint64_t>(ref.pending_from, ref.pending_to)(rng)
                                    : std::uniform_int_distribution<std::uint64_t>(0, ref.calls - 1)(rng);
      std::chrono::microseconds after{std::uniform_int_distribution<std::int64_t>(0, ref.duration.count())(rng)};
      std::string label = std::string(c.name) + (by_call ? ", killed at call " + std::to_string(at)
                                                         : ", killed after " + std::to_string(after.count()) + "us");
      run_and_kill(s.w, s.v2, c.what, by_call ? std::optional(at) : std::nullopt, after);
      if (fate != JournalFate::Kept && s.w.pending_exists()) {
        befall(fate, journal_dir_of(s.w.ctx.staging_root), s.older);
        label += std::string(", ") + fate_name(fate);
        ++befallen;
      }
      s.w.ctx.method = c.recovery_method;
      std::optional<std::pair<fs::path, fs::path>> hidden;
      if (c.force_rollback) hidden = hide_a_remaining_source(s.w);
      if (hidden) {
        DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
        auto rec = recover_pending_deploy(engine, s.w.ctx, nullptr);
        ASSERT_TRUE(rec) << label << ": " << rec.error().to_text();
        EXPECT_EQ(rec->kind, RecoveryOutcome::Kind::RolledBack) << label;
        fs::rename(hidden->second, hidden->first);
      }
      settle_and_check(s, ref, label, hidden.has_value());
      if (::testing::Test::HasFailure()) {
        std::cout << "failed with seed " << seed << "\n";
        return;
      }
    }
  }
  std::cout << "deployed.json befell " << befallen << " killed runs\n";
}

}  // namespace
}  // namespace qv::deploy
