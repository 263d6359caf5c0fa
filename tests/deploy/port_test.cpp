#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/port.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/log.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::write_text;

class PortTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<FaultFs> fs = std::make_shared<FaultFs>(linux_fs());
  std::shared_ptr<test::GameNotRunning> game = std::make_shared<test::GameNotRunning>();
  std::shared_ptr<EngineDeployPort> port = new_deploy_port(game, fs);
  core_types::GameInstallRecord install{"inst", dir / "game", dir / "staging", core_types::DeployPreference::Auto};

  void SetUp() override { write_text(dir / "game/bin/x.dll", "ORIGX"); }

  static std::shared_ptr<core_types::CorePlan> shared(core_types::CorePlan plan) {
    return std::make_shared<core_types::CorePlan>(std::move(plan));
  }
  core_types::CorePlan plan_of(const std::map<std::string, std::string>& files, std::optional<std::string> base = std::nullopt) {
    core_types::CorePlan p;
    p.deploy_id = "d-" + std::to_string(++counter_);
    p.base_deploy_id = std::move(base);
    p.profile = "profile-1";
    for (const auto& [rel, content] : files) {
      write_text(dir / "staging-mods/o/m/1" / rel, content);
      core_types::PlannedFile f;
      f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", dir / "staging-mods/o/m/1", rel};
      f.size = content.size();
      p.files[*check_target("game", rel)] = std::move(f);
    }
    return p;
  }

 private:
  int counter_ = 0;
};

// An install never deployed: every reading operation answers with nothing in force, a recovery
// has nothing to do, and none of them leaves a file behind, in the staging folder or in the game.
TEST_F(PortTest, AnInstallNeverDeployedReadsAsEmptyAndIsLeftAsItIs) {
  namespace sfs = std::filesystem;
  const auto state = port->deployed_files(install).value();
  EXPECT_EQ(state.install_id, "inst");
  EXPECT_FALSE(state.deploy_id);
  EXPECT_TRUE(state.files.empty());
  EXPECT_TRUE(state.backups.empty());
  EXPECT_TRUE(port->drift(install).value().empty());
  EXPECT_TRUE(port->unexpected_files(install).value().empty());
  EXPECT_TRUE(port->undeployed_leftovers(install).value().empty());
  EXPECT_EQ(port->recover(install).value().kind, core_types::RecoveryOutcome::Kind::NothingToDo);
  CancelFlag never{false};
  EXPECT_FALSE(recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never).value());
  EXPECT_FALSE(sfs::exists(install.staging_root / "journal"));
  std::vector<sfs::path> game_files;
  for (const auto& e : sfs::recursive_directory_iterator(dir / "game")) game_files.push_back(e.path());
  EXPECT_EQ(game_files, (std::vector<sfs::path>{dir / "game/bin", dir / "game/bin/x.dll"}));
}

TEST_F(PortTest, ApplyDeployedFilesAndUndeployedLeftovers) {
  std::vector<std::uint64_t> seen;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto st = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}}), install,
                        [&](std::uint64_t done, std::uint64_t, const std::string&) { seen.push_back(done); }, cancel);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->files.size(), 2u);
  EXPECT_EQ(st->profile, "profile-1");
  EXPECT_EQ(st->deploy_id, "d-1");
  ASSERT_EQ(st->backups.size(), 1u);
  EXPECT_EQ(st->backups[0].backup_set, "d-1");
  EXPECT_EQ(st->backups[0].backup_size, 5u);
  EXPECT_FALSE(seen.empty());
  const auto& entry = st->files.begin()->second;
  const auto& origin = std::get<core_types::DeployedPackageOrigin>(entry.origin);
  EXPECT_EQ(origin.mod_ref.to_string(), "owner/mod");
  EXPECT_EQ(origin.staging_path.path(), dir / "staging-mods/o/m/1");
  // The files of one version share its staging folder, one path for all of them.
  const auto& other = std::get<core_types::DeployedPackageOrigin>(st->files.rbegin()->second.origin);
  EXPECT_EQ(&other.staging_path.path(), &origin.staging_path.path());
  const auto read = port->deployed_files(install).value();
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(&std::get<core_types::DeployedPackageOrigin>(read.files.begin()->second.origin).staging_path.path(),
            &std::get<core_types::DeployedPackageOrigin>(read.files.rbegin()->second.origin).staging_path.path());
  EXPECT_TRUE(port->drift(install).value().empty());
  // Removing every file writes undeployed.json; the leftovers are then what is still in place.
  auto empty = port->apply(plan_of({}, "d-1"), install, nullptr, cancel);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(std::filesystem::exists(dir / "staging/journal/undeployed.json"));
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
  EXPECT_TRUE(port->undeployed_leftovers(install).value().empty());
  auto again = port->apply(plan_of({{"mods/a.rpf", "A"}}, "d-2"), install, nullptr, cancel);
  ASSERT_TRUE(again);
  EXPECT_FALSE(std::filesystem::exists(dir / "staging/journal/undeployed.json"));
}

// A restore keeps the journal it undid, byte for byte, as undeployed.json; the leftovers are then
// the files of that journal still in place (in a folder the restore left or one made again) and
// the originals gone with their whole folder.
TEST_F(PortTest, ARestoreKeepsTheJournalItUndidAndListsWhatStaysOfIt) {
  namespace fs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto st = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}, {"mods/deep/b.rpf", "B"}}), install,
                        nullptr, cancel);
  ASSERT_TRUE(st) << st.error().message();
  const fs::path journal = dir / "staging/journal";
  const std::string undone = test::read_text(journal / "deployed.json");
  auto restored = port->apply(plan_of({}, st->deploy_id), install, nullptr, cancel);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(test::read_text(journal / "undeployed.json"), undone);
  for (const auto& e : fs::directory_iterator(journal))
    EXPECT_TRUE(e.path().filename() == "deployed.json" || e.path().filename() == "undeployed.json" ||
                e.path().filename() == "core.json")
        << e.path();
  EXPECT_FALSE(fs::exists(dir / "game/mods"));
  EXPECT_TRUE(port->undeployed_leftovers(install).value().empty());
  // core.json keeps the profile and the roots, and names no source any more.
  const Sidecar side = *load_sidecar(*this->fs, install.staging_root);
  EXPECT_EQ(side.profile, "profile-1");
  EXPECT_EQ(side.roots.at("game"), dir / "game");
  EXPECT_TRUE(side.sources.empty());

  fs::create_directories(dir / "game/mods/deep");
  fs::create_hard_link(dir / "staging-mods/o/m/1/mods/deep/b.rpf", dir / "game/mods/deep/b.rpf");
  fs::remove_all(dir / "game/bin");
  auto leftovers = port->undeployed_leftovers(install);
  ASSERT_TRUE(leftovers);
  std::vector<std::string> left;
  for (const auto& t : *leftovers) left.push_back(t.path);
  EXPECT_EQ(left, (std::vector<std::string>{"bin/x.dll", "mods/deep/b.rpf"}));
}

// core.json's sources follow the files in force: a deploy that adds a source and leaves another
// without a file drops it, one that only adds keeps them all, under a new profile or the same;
// each time the file is its own encoding and names the staged source of every deployed file.
TEST_F(PortTest, CoreJsonSourcesFollowTheFilesInForce) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path core_json = install.staging_root / "journal/core.json";
  struct Step {
    std::map<std::string, std::string> files;
    std::string profile;
  };
  const std::vector<Step> steps = {
      {{{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, "profile-1"},
      {{{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}}, "profile-1"},
      {{{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}, {"mods/d.rpf", "D"}}, "profile-2"},
      {{{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}, {"mods/d.rpf", "D"}, {"mods/e.rpf", "E"}}, "profile-2"},
  };
  std::optional<std::string> base;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto plan = plan_of(steps[i].files, base);
    plan.profile = steps[i].profile;
    auto applied = port->apply_in_brief(shared(std::move(plan)), install, nullptr, cancel);
    ASSERT_TRUE(applied) << i << ": " << applied.error().message();
    const auto text = test::read_text(core_json);
    const Sidecar side = decode_sidecar(text).value();
    EXPECT_EQ(text, encode_sidecar(side).value()) << i;
    EXPECT_EQ(side.profile, steps[i].profile) << i;
    std::set<std::string> named;
    for (const auto& [key, ref] : side.sources) named.insert(ref.path);
    std::set<std::string> wanted;
    for (const auto& [rel, content] : steps[i].files) wanted.insert(rel);
    EXPECT_EQ(named, wanted) << i;
    const auto state = port->deployed_files(install).value();
    ASSERT_EQ(state.files.size(), steps[i].files.size()) << i;
    for (const auto& [target, entry] : state.files)
      EXPECT_EQ(std::get<core_types::DeployedPackageOrigin>(entry.origin).staging_path.path(), dir / "staging-mods/o/m/1")
          << i;
    base = state.deploy_id;
  }
}

// When core.json can't be saved after a run, apply answers that error although the files are in
// place and journalled, whichever way the save goes: over the text saved before the run (sources
// all still in use), read back and pruned (a source left without a file), or written whole (the
// plan added no source). core.json then still holds what it held when the run began: the old
// profile, and the sources of the plan beside those from before.
TEST_F(PortTest, ACoreJsonThatCannotBeSavedAfterTheRunIsTheApplysError) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    std::map<std::string, std::string> first, second;
  };
  const std::vector<Case> cases = {
      {"kept over", {{"mods/a.rpf", "A"}}, {{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}},
      {"pruned", {{"mods/a.rpf", "A"}}, {{"mods/b.rpf", "B"}}},
      {"whole", {{"mods/a.rpf", "A"}}, {{"mods/a.rpf", "A2"}}},
  };
  for (const auto& c : cases) {
    TempDir d;
    write_text(d / "game/bin/x.dll", "ORIGX");
    core_types::GameInstallRecord here{std::string("inst-") + c.name, d / "game", d / "staging",
                                       core_types::DeployPreference::Auto};
    auto first = plan_of(c.first);
    auto done = port->apply(first, here, nullptr, cancel);
    ASSERT_TRUE(done) << c.name << ": " << done.error().message();
    const Path core_json = here.staging_root / "journal/core.json";
    std::string at_start;
    auto second = plan_of(c.second, done->deploy_id);
    second.profile = "profile-2";
    bool running = false;
    fs->set_injector([&](std::uint64_t, FsCall call, const Path& p) -> std::optional<IoError> {
      if (running && call == FsCall::WriteFile && p.filename().string().starts_with("core.json"))
        return IoError::from_errno(EIO);
      return std::nullopt;
    });
    auto r = port->apply(second, here, [&](std::uint64_t, std::uint64_t, const std::string&) {
      if (!running) at_start = test::read_text(core_json);
      running = true;
    }, cancel);
    fs->set_injector(nullptr);
    ASSERT_TRUE(running) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is<core_types::error_kind::Internal>()) << c.name << ": " << r.error().message();
    // The deploy is complete all the same.
    EXPECT_FALSE(std::filesystem::exists(here.staging_root / "journal/pending.json")) << c.name;
    const auto state = port->deployed_files(here).value();
    EXPECT_EQ(state.deploy_id, second.deploy_id) << c.name;
    EXPECT_EQ(state.files.size(), c.second.size()) << c.name;
    for (const auto& [rel, content] : c.second) EXPECT_EQ(test::read_text(d / "game" / rel), content) << c.name;
    EXPECT_EQ(test::read_text(core_json), at_start) << c.name;
    const Sidecar left = decode_sidecar(at_start).value();
    EXPECT_EQ(left.profile, "profile-1") << c.name;
    std::set<std::string> named;
    for (const auto& [key, ref] : left.sources) named.insert(ref.path);
    std::set<std::string> wanted;
    for (const auto& files : {c.first, c.second})
      for (const auto& [rel, content] : files) wanted.insert(rel);
    EXPECT_EQ(named, wanted) << c.name;
  }
}

// A core.json that cannot be saved with the plan's sources stops the deploy before its first file,
// with the save's error, and leaves the game folder, the journals and core.json as they were.
TEST_F(PortTest, ACoreJsonThatCannotBeSavedBeforeTheRunStopsItBeforeItsFirstFile) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    bool over_a_deploy;
    FsCall failing;
  };
  const std::vector<Case> cases = {
      {"first deploy, its text", false, FsCall::WriteFile},
      {"first deploy, its rename", false, FsCall::Rename},
      {"over a deploy, its text", true, FsCall::WriteFile},
  };
  for (const auto& c : cases) {
    TempDir d;
    write_text(d / "game/bin/x.dll", "ORIGX");
    core_types::GameInstallRecord here{std::string("inst-") + c.name, d / "game", d / "staging",
                                       core_types::DeployPreference::Auto};
    std::optional<std::string> base;
    if (c.over_a_deploy) {
      auto done = port->apply(plan_of({{"mods/a.rpf", "A"}}), here, nullptr, cancel);
      ASSERT_TRUE(done) << c.name << ": " << done.error().message();
      base = done->deploy_id;
    }
    const Path journal = here.staging_root / "journal";
    auto read_or_none = [](const Path& p) { return std::filesystem::exists(p) ? test::read_text(p) : std::string("<none>"); };
    const std::string core_before = read_or_none(journal / "core.json");
    auto plan = plan_of({{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}, {"bin/c.dll", "C"}}, base);
    plan.profile = "profile-2";
    std::atomic<bool> refused{false};
    fs->set_injector([&](std::uint64_t, FsCall call, const Path& p) -> std::optional<IoError> {
      if (call != c.failing || !p.filename().string().starts_with("core.json")) return std::nullopt;
      refused = true;
      return IoError::from_errno(EIO);
    });
    bool placed = false;
    auto r = port->apply(plan, here, [&](std::uint64_t, std::uint64_t, const std::string& step) {
      if (step.starts_with("applying")) placed = true;
    }, cancel);
    fs->set_injector(nullptr);
    ASSERT_TRUE(refused) << c.name;
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is<core_types::error_kind::Internal>()) << c.name << ": " << r.error().message();
    EXPECT_FALSE(placed) << c.name;
    EXPECT_FALSE(std::filesystem::exists(journal / "pending.json")) << c.name;
    const auto in_force = port->deployed_files(here).value();
    EXPECT_EQ(in_force.deploy_id, base) << c.name;
    EXPECT_EQ(in_force.files.size(), c.over_a_deploy ? 1u : 0u) << c.name;
    EXPECT_EQ(read_or_none(journal / "core.json"), core_before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(d / "game/mods/b.rpf")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(d / "game/bin/c.dll")) << c.name;
    EXPECT_EQ(std::filesystem::exists(d / "game/mods/a.rpf"), c.over_a_deploy) << c.name;
    EXPECT_EQ(test::read_text(d / "game/bin/x.dll"), "ORIGX") << c.name;
    // The same plan deploys once core.json can be saved.
    auto again = port->apply(plan, here, nullptr, cancel);
    ASSERT_TRUE(again) << c.name << ": " << again.error().message();
    EXPECT_EQ(test::read_text(d / "game/bin/c.dll"), "C") << c.name;
    EXPECT_EQ(load_sidecar(*fs, here.staging_root)->profile, "profile-2") << c.name;
  }
}

// core.json holds, before each run, the sources it held with the plan's recorded over them, and
// after the run those of them some file in force still comes from: byte for byte what one record
// kept through the run and pruned after it gives. The sources' folders and paths have capitals (a
// key that is not the path's own text), one target moves to another version's folder, files drop
// out and an earlier deploy's file stays.
TEST_F(PortTest, CoreJsonBeforeAndAfterEachRunHoldsTheRecordedSourcesThenThoseInUse) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path core_json = install.staging_root / "journal/core.json";
  struct File {
    std::string rel, folder, path;
  };
  const std::vector<std::vector<File>> steps = {
      {{"mods/a.rpf", "Staging/Owner/Mod/1.0", "Data/A.rpf"}, {"mods/b.rpf", "staging/owner/mod/1.0", "data/b.rpf"},
       {"mods/c.rpf", "staging/other/2", "c.rpf"}},
      {{"mods/a.rpf", "Staging/Owner/Mod/1.1", "Data/A.rpf"}, {"mods/c.rpf", "staging/other/2", "c.rpf"},
       {"mods/d.rpf", "staging/owner/mod/1.1", "Sub/D.RPF"}},
      {{"mods/c.rpf", "staging/other/2", "c.rpf"}},
  };
  std::optional<std::string> base;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    core_types::CorePlan plan;
    plan.deploy_id = fmt::format("d-{}", i);
    plan.base_deploy_id = base;
    plan.profile = fmt::format("profile-{}", i);
    for (const auto& f : steps[i]) {
      write_text(dir / f.folder / f.path, f.rel);
      core_types::PlannedFile planned;
      planned.origin =
          core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", dir / f.folder, f.path};
      planned.size = f.rel.size();
      plan.files[*check_target("game", f.rel)] = std::move(planned);
    }
    Sidecar expected = *load_sidecar(*fs, install.staging_root);
    record_staged_sources(expected, plan, {{"game", install.game_root}});
    std::string at_start;
    auto applied = port->apply_in_brief(shared(plan), install, [&](std::uint64_t, std::uint64_t, const std::string&) {
      if (at_start.empty()) at_start = test::read_text(core_json);
    }, cancel);
    ASSERT_TRUE(applied) << i << ": " << applied.error().message();
    EXPECT_EQ(at_start, encode_sidecar(expected).value()) << i;
    const auto journal = read_deployed_journal(*fs, install.staging_root / "journal").value();
    ASSERT_TRUE(journal) << i;
    prune_sidecar_sources(expected, *journal);
    expected.profile = plan.profile;
    EXPECT_EQ(test::read_text(core_json), encode_sidecar(expected).value()) << i;
    const auto state = port->deployed_files(install).value();
    ASSERT_EQ(state.files.size(), steps[i].size()) << i;
    for (const auto& f : steps[i]) {
      const auto& origin = std::get<core_types::DeployedPackageOrigin>(state.files.at(*check_target("game", f.rel)).origin);
      EXPECT_EQ(origin.staging_path.path(), dir / f.folder) << i << " " << f.rel;
    }
    base = state.deploy_id;
  }
}

// core.json after a run is written while the new journal is, and put in place only once the run is
// complete: a run that fails at its journal leaves core.json as it was saved before the run, under
// the profile in force, and no text of it beside.
TEST_F(PortTest, ARunThatFailsAtItsJournalLeavesCoreJsonUnderTheProfileInForce) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto first = port->apply(plan_of({{"mods/a.rpf", "A"}}), install, nullptr, cancel);
  ASSERT_TRUE(first) << first.error().message();
  auto second = plan_of({{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, first->deploy_id);
  second.profile = "profile-2";
  std::atomic<bool> running{false};
  fs->set_injector([&](std::uint64_t, FsCall call, const Path& p) -> std::optional<IoError> {
    if (running && call == FsCall::WriteFile && p.filename().string().starts_with("deployed.json"))
      return IoError::from_errno(EIO);
    return std::nullopt;
  });
  auto r = port->apply(second, install, [&](std::uint64_t, std::uint64_t, const std::string&) { running = true; }, cancel);
  fs->set_injector(nullptr);
  ASSERT_FALSE(r);
  const Path journal = install.staging_root / "journal";
  EXPECT_TRUE(std::filesystem::exists(journal / "pending.json"));  // the recovery completes the deploy
  EXPECT_FALSE(std::filesystem::exists(journal / "core.json.tmp"));
  const Sidecar left = *load_sidecar(*fs, install.staging_root);
  EXPECT_EQ(left.profile, "profile-1");
  std::set<std::string> named;
  for (const auto& [key, ref] : left.sources) named.insert(ref.path);
  EXPECT_EQ(named, (std::set<std::string>{"mods/a.rpf", "mods/b.rpf"}));
}

// A restore saves core.json before its run with every source it named and the roots, in the text
// the program writes, and after the run under the plan's profile with no source: a run that fails
// at its journal leaves the text saved before it. So whether core.json is as the deploy left it,
// the same text in a new file, or the same content in another form (which is written anew).
TEST_F(PortTest, ARestoreSavesCoreJsonWithItsSourcesBeforeTheRunAndWithoutThemAfter) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path file = install.staging_root / "journal/core.json";
  std::optional<std::string> base;
  auto deploy = [&] {
    auto done = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}, {"mods/deep/b.rpf", "B"}}, base),
                            install, nullptr, cancel);
    EXPECT_TRUE(done) << done.error().message();
    base = done ? done->deploy_id : std::nullopt;
  };
  enum class Left { AsTheDeployLeftIt, SameTextNewFile, AnotherForm };
  auto leave = [&](Left how) {
    if (how == Left::AsTheDeployLeftIt) return;
    const std::string text = test::read_text(file) + (how == Left::AnotherForm ? "\n\n" : "");
    write_text(install.staging_root / "journal/other", text);
    std::filesystem::rename(install.staging_root / "journal/other", file);
    // Read, and so known to the memo of core.json, before the restore.
    EXPECT_EQ(port->deployed_files(install).value().files.size(), 3u);
  };
  for (const Left how : {Left::AsTheDeployLeftIt, Left::SameTextNewFile, Left::AnotherForm}) {
    SCOPED_TRACE(static_cast<int>(how));
    deploy();
    const std::string saved = test::read_text(file);
    ASSERT_EQ(decode_sidecar(saved).value().sources.size(), 3u);
    leave(how);
    std::atomic<bool> running{false};
    fs->set_injector([&](std::uint64_t, FsCall call, const Path& p) -> std::optional<IoError> {
      if (running && call == FsCall::WriteFile && p.filename().string().starts_with("deployed.json"))
        return IoError::from_errno(EIO);
      return std::nullopt;
    });
    auto failed = port->apply(plan_of({}, base), install,
                              [&](std::uint64_t, std::uint64_t, const std::string&) { running = true; }, cancel);
    fs->set_injector(nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(test::read_text(file), saved) << "core.json as saved before the run";
    ASSERT_TRUE(port->recover(install));
    base = port->deployed_files(install).value().deploy_id;

    deploy();
    const std::string before = test::read_text(file);
    leave(how);
    auto restore = plan_of({}, base);
    restore.profile = "profile-2";
    auto restored = port->apply(restore, install, nullptr, cancel);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_TRUE(restored->files.empty());
    const std::string text = test::read_text(file);
    const Sidecar left = decode_sidecar(text).value();
    EXPECT_EQ(text, encode_sidecar(left).value());
    EXPECT_EQ(left.profile, "profile-2");
    EXPECT_EQ(left.roots, decode_sidecar(before).value().roots);
    EXPECT_TRUE(left.sources.empty());
    EXPECT_TRUE(load_sidecar(*fs, install.staging_root)->sources.empty());
    base = restored->deploy_id;
  }
}

// The brief answer of an apply counts what the full one describes, through a deploy, a deploy again
// of the same sources (core.json, saved again before it, still names them) and a restore.
TEST_F(PortTest, TheBriefAnswerCountsWhatIsInForce) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const std::map<std::string, std::string> files{{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}};
  auto first = port->apply_in_brief(shared(plan_of(files)), install, nullptr, cancel);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (core_types::DeploySummary{2, 1}));
  EXPECT_EQ(*first, core_types::summary_of(port->deployed_files(install).value()));
  // core.json holds the encoding of what it says, byte for byte, however it was written.
  const auto core_json_is_its_own_encoding = [&] {
    const auto text = test::read_text(install.staging_root / "journal/core.json");
    EXPECT_EQ(text, encode_sidecar(decode_sidecar(text).value()).value());
    return decode_sidecar(text).value();
  };
  EXPECT_EQ(core_json_is_its_own_encoding().profile, "profile-1");
  auto again = port->apply_in_brief(shared(plan_of(files, "d-1")), install, nullptr, cancel);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(core_json_is_its_own_encoding().sources.size(), 2u);
  EXPECT_EQ(*again, (core_types::DeploySummary{2, 1}));
  const auto state = port->deployed_files(install).value();
  ASSERT_EQ(state.files.size(), 2u);
  for (const auto& [target, entry] : state.files)
    EXPECT_EQ(std::get<core_types::DeployedPackageOrigin>(entry.origin).staging_path.path(), dir / "staging-mods/o/m/1");
  auto restored = port->apply_in_brief(shared(plan_of({}, state.deploy_id)), install, nullptr, cancel);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(*restored, core_types::DeploySummary{});
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
  EXPECT_TRUE(load_sidecar(*fs, install.staging_root)->sources.empty());
  EXPECT_TRUE(core_json_is_its_own_encoding().sources.empty());
}

// A plan handed over whole to the brief apply is let go of before its files are placed (a large
// plan holds every file once more than the ops do), and the deploy still records the plan's
// profile and sources; a plan the caller keeps is left as it was.
TEST_F(PortTest, TheBriefApplyLetsGoOfThePlanBeforePlacingFiles) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto plan = plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}});
  plan.profile = "p1";
  auto handed = shared(plan);
  std::weak_ptr<const core_types::CorePlan> seen = handed;
  std::size_t events = 0, while_held = 0;
  core_types::ProgressFn progress = [&](std::uint64_t, std::uint64_t, const std::string&) {
    ++events;
    if (!seen.expired()) ++while_held;
  };
  auto applied = port->apply_in_brief(std::move(handed), install, progress, cancel);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, (core_types::DeploySummary{2, 1}));
  EXPECT_GT(events, 0u);
  EXPECT_EQ(while_held, 0u);
  EXPECT_TRUE(seen.expired());
  const Sidecar sidecar = *load_sidecar(*fs, install.staging_root);
  EXPECT_EQ(sidecar.profile, std::optional<std::string>("p1"));
  EXPECT_EQ(sidecar.sources.size(), 2u);

  auto kept = shared(plan_of({{"mods/a.rpf", "A"}}, port->deployed_files(install).value().deploy_id));
  auto again = port->apply_in_brief(kept, install, nullptr, cancel);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(kept->files.size(), 1u);
  EXPECT_EQ(load_sidecar(*fs, install.staging_root)->sources.size(), 1u);
}

// After a brief apply the sidecar handed out for core.json is made from what the deploy held, not
// read back: it is the file's content whether every source it records is still in use or some
// were let go (a file no longer planned, whose source an earlier deploy recorded).
TEST_F(PortTest, TheSidecarMadeAfterABriefApplyIsWhatCoreJsonHolds) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path core_json = install.staging_root / "journal/core.json";
  struct Step {
    const char* name;
    std::map<std::string, std::string> files;
    std::size_t sources;
  };
  const std::vector<Step> steps = {
      {"every source new", {{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, 2},
      {"one let go", {{"mods/a.rpf", "A"}}, 1},
      {"one kept from before beside a new one", {{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}}, 2},
      {"two let go", {{"mods/d.rpf", "D"}}, 1},
  };
  std::optional<std::string> base;
  for (const auto& step : steps) {
    auto applied = port->apply_in_brief(shared(plan_of(step.files, base)), install, nullptr, cancel);
    ASSERT_TRUE(applied) << step.name << ": " << applied.error().message();
    const Sidecar made = *load_sidecar(*fs, install.staging_root);
    EXPECT_EQ(made, decode_sidecar(test::read_text(core_json)).value()) << step.name;
    EXPECT_EQ(made.sources.size(), step.sources) << step.name;
    base = read_deployed_journal(*fs, install.staging_root / "journal").value()->deploy_id;
  }
}

// Planned for a caller that hands its plan over, the ops are those planned from a plan it keeps,
// and its reference is gone afterwards: early where no second look can need the plan, else only
// after that look (a journal in force that says the files are placed while the core expects them
// to change, files whose keys differ in letter case only).
TEST_F(PortTest, OpsPlannedFromAHandedPlanAreThoseOfAKeptOne) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    bool deployed;        // the journal in force lists the first file as placed (deployed.json does not)
    std::size_t changes;  // additions the core expects
    std::size_t ops;
  };
  const std::vector<Case> cases{
      {"first deploy", {{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, false, 2, 2},
      {"no changes expected", {{"mods/a.rpf", "A"}}, false, 0, 1},
      {"keys alike but for case", {{"mods/A.rpf", "A"}, {"mods/a.rpf", "a"}}, false, 2, 1},
      {"second look at the journal", {{"mods/a.rpf", "A"}}, true, 1, 1},
  };
  for (const auto& c : cases) {
    core_types::CorePlan plan = plan_of(c.files);
    for (std::size_t i = 0; i < c.changes; ++i) plan.changes.push_back(core_types::PlanChange{0, std::nullopt});
    const InstallContext ctx = plan_install_context(*fs, install, plan);
    Journal journal;
    if (c.deployed) {
      const auto& [target, file] = *plan.files.begin();
      const auto& pkg = std::get<core_types::PlanPackageOrigin>(file.origin);
      DeployedFile placed;
      placed.root = "game";
      placed.rel = target.path;
      placed.target = resolve_target(*fs, ctx, "game", target.path).value();
      placed.source = join_relative_path(pkg.staging_folder.path(), pkg.path);
      placed.size = file.size;
      journal.deploy_id = "d-placed";
      journal.files[target_key("game", target.path)] = std::move(placed);
    }
    const auto in_force = std::make_shared<const Journal>(journal);
    auto kept = plan_core_files(*fs, ctx, plan, in_force, 2);
    ASSERT_TRUE(kept) << c.name;
    auto handed = shared(plan);
    std::weak_ptr<const core_types::CorePlan> seen = handed;
    auto ops = plan_core_files(*fs, ctx, handed, in_force, 2);
    ASSERT_TRUE(ops) << c.name;
    EXPECT_EQ(handed, nullptr) << c.name;
    EXPECT_TRUE(seen.expired()) << c.name;
    EXPECT_EQ(ops->ops.size(), c.ops) << c.name;
    EXPECT_EQ(ops->ops, kept->ops) << c.name;
    EXPECT_EQ(ops->unchanged, kept->unchanged) << c.name;
    EXPECT_EQ(ops->previous, kept->previous) << c.name;
  }
}

// Taken out of a plan no one else holds, each planned file makes the desired file it makes of a
// plan that is kept: files of versions that alternate (each version let go of with its last file,
// while files of its mod and of others are still to come), a root with its own method and a
// generated file. The versions are the plan's alone, as they are when the core hands its plan over.
TEST_F(PortTest, DesiredFilesTakenFromAHandedPlanAreThoseOfAKeptOne) {
  using R = core_types::TargetRoot;
  auto make = [&] {
    core_types::CorePlan plan = plan_of({});
    plan.roots[R::Mods] = dir / "game/mods";
    plan.root_methods[R::Mods] = core_types::DeployMethod::Copy;
    const std::vector<std::shared_ptr<const core_types::PlanVersion>> versions = {
        std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "alpha"}, "ver-a1", "1.0.0"}),
        std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "beta"}, "ver-b1", "1.0.0"}),
        std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "alpha"}, "ver-a2", "2.0.0"}),
    };
    for (int i = 0; i < 8; ++i) {
      const auto& version = versions[static_cast<std::size_t>(i % 3)];
      const auto staged = dir / "staging-mods" / version->version_id;
      const std::string rel = fmt::format("f{}.rpf", i);
      write_text(staged / rel, "F");
      core_types::PlannedFile f;
      f.origin = core_types::PlanPackageOrigin{version, staged, rel};
      f.size = 1;
      plan.files[*check_target(i < 4 ? "game" : "mods", rel)] = std::move(f);
    }
    const std::string text = "{}";
    core_types::PlannedFile generated;
    generated.origin = core_types::PlanGeneratedOrigin{std::string(kNativeRegistryKey),
                                                       std::vector<std::uint8_t>(text.begin(), text.end()),
                                                       platform::sha256(text)};
    plan.files[*check_target("game", std::string(kNativeRegistryRel))] = std::move(generated);
    return plan;
  };
  const core_types::CorePlan plan = make();
  const InstallContext ctx = plan_install_context(*fs, install, plan);
  const auto in_force = std::make_shared<const Journal>();
  auto kept = plan_core_files(*fs, ctx, plan, in_force, 2);
  ASSERT_TRUE(kept) << kept.error().to_core_error().message();
  auto handed = std::make_shared<core_types::CorePlan>(make());
  auto taken = plan_core_files(*fs, ctx, handed, in_force, 2);
  ASSERT_TRUE(taken) << taken.error().to_core_error().message();
  EXPECT_EQ(handed, nullptr);
  ASSERT_EQ(taken->ops.size(), plan.files.size());
  EXPECT_EQ(taken->ops, kept->ops);
  std::size_t generated = 0, copied = 0;
  for (const auto& op : taken->ops) {
    const DesiredFile& f = *std::as_const(op.new_file);
    if (f.generated) {
      ++generated;
      EXPECT_EQ(f.generated->bytes, (std::vector<std::uint8_t>{'{', '}'}));
      continue;
    }
    const int i = std::stoi(f.rel.substr(1));
    EXPECT_EQ(f.mod_ref.str(), i % 3 == 1 ? "owner/beta" : "owner/alpha") << f.rel;
    EXPECT_EQ(f.version_id.str(), i % 3 == 0 ? "ver-a1" : i % 3 == 1 ? "ver-b1" : "ver-a2") << f.rel;
    if (f.method == DeployMethod::Copy) ++copied;
  }
  EXPECT_EQ(generated, 1u);
  EXPECT_EQ(copied, 4u);
}

// The ops made a slice at a time are those of the whole list, in its order, where the plan's files
// can be so told apart; elsewhere the slices are refused: a journal in force, more changes
// expected than files.
TEST_F(PortTest, OpsMadeASliceAtATimeAreThoseOfTheWholeList) {
  struct Case {
    const char* name;
    std::vector<std::pair<core_types::TargetRoot, std::string>> files;
    bool deployed;        // the journal in force holds a file
    std::size_t changes;  // additions the core expects
    bool sliced;
  };
  using R = core_types::TargetRoot;
  const std::vector<Case> cases{
      {"one root", {{R::Game, "a.rpf"}, {R::Game, "b.rpf"}, {R::Game, "c/d.rpf"}}, false, 3, true},
      {"roots whose keys come in another order", {{R::Game, "a.rpf"}, {R::Documents, "x.rpf"}, {R::Mods, "y.rpf"}},
       false, 0, true},
      {"capitals", {{R::Game, "B.rpf"}, {R::Game, "a.rpf"}, {R::Game, "C/d.rpf"}}, false, 0, true},
      {"a journal in force", {{R::Game, "a.rpf"}}, true, 0, false},
      {"more changes than files", {{R::Game, "a.rpf"}}, false, 2, false},
  };
  for (const auto& c : cases) {
    core_types::CorePlan plan = plan_of({});
    plan.roots[R::Documents] = dir / "docs";
    plan.roots[R::Mods] = dir / "game/mods";
    for (const auto& [root, rel] : c.files) {
      write_text(dir / "staging-mods/o/m/1" / rel, "F");
      core_types::PlannedFile f;
      f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", dir / "staging-mods/o/m/1", rel};
      f.size = 1;
      plan.files[*check_target(root_text(root), rel)] = std::move(f);
    }
    for (std::size_t i = 0; i < c.changes; ++i) plan.changes.push_back(core_types::PlanChange{0, std::nullopt});
    const InstallContext ctx = plan_install_context(*fs, install, plan);
    Journal journal = new_journal(ctx);
    if (c.deployed) {
      DeployedFile placed;
      placed.root = "game";
      placed.rel = "z.rpf";
      placed.target = Path(dir / "game/z.rpf");
      placed.source = Path(dir / "staging-mods/o/m/1/z.rpf");
      journal.files[target_key("game", "z.rpf")] = std::move(placed);
    }
    const auto in_force = std::make_shared<const Journal>(journal);
    const auto slices = PlanSlices::of(plan, journal);
    ASSERT_EQ(slices.has_value(), c.sliced) << c.name;
    if (!slices) continue;
    auto whole = plan_core_files(*fs, ctx, plan, in_force, 2);
    ASSERT_TRUE(whole) << c.name;
    ASSERT_EQ(slices->size(), whole->ops.size()) << c.name;
    // Slices of two ops, and of one op each.
    for (const std::size_t slice : {std::size_t{2}, std::size_t{1}}) {
      DeployOpList made;
      for (std::size_t from = 0; from < slices->size(); from += slice) {
        auto ops = slices->plan(*fs, ctx, from, from + slice, in_force, 2);
        ASSERT_TRUE(ops) << c.name;
        for (auto& op : ops->ops) made.push_back(std::move(op));
      }
      EXPECT_EQ(made, whole->ops) << c.name << ", slices of " << slice;
    }
  }
}

// The preflight of a plan of more files than it plans and looks at together gives what the whole
// list gives, in its order: a missing source in each slice, a target that a file of the first
// slice and one of the last both map to (through two roots, one inside the other) named before the
// missing sources after it, and the space every slice's copies need together, one byte more than
// the volume has.
TEST_F(PortTest, APreflightOfMoreFilesThanOneSliceFindsWhatTheWholeListFinds) {
  constexpr int kFiles = 20'000;
  install.deploy_method = core_types::DeployPreference::Copy;
  const std::filesystem::path staged = dir / "staging-mods/o/m/1";
  write_text(staged / "shared.rpf", "F");
  core_types::CorePlan plan = plan_of({});
  plan.roots[core_types::TargetRoot::Documents] = dir / "game/zdocs";
  auto add = [&](core_types::TargetRoot root, const std::string& rel, bool missing) {
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", staged,
                                             std::string(missing ? "gone.rpf" : "shared.rpf")};
    f.size = 1;
    plan.files[*check_target(root_text(root), rel)] = std::move(f);
  };
  for (int i = 0; i < 100; ++i) add(core_types::TargetRoot::Documents, fmt::format("x{:03}.rpf", i), false);
  for (int i = 0; i < kFiles; ++i) add(core_types::TargetRoot::Game, fmt::format("f{:05}.rpf", i), i == 7 || i == 19'990);
  add(core_types::TargetRoot::Game, "zdocs/x050.rpf", true);
  add(core_types::TargetRoot::Game, "zz.rpf", true);
  const std::uint64_t needed = 100 + kFiles - 2;
  fs->set_free_bytes(needed - 1);

  // The whole list, as it was planned and looked at in one piece.
  const InstallContext ctx = plan_install_context(*fs, install, plan);
  const auto in_force = std::make_shared<const Journal>(new_journal(ctx));
  ASSERT_TRUE(PlanSlices::of(plan, *in_force));
  auto ops = plan_core_files(*fs, ctx, plan, in_force, 2);
  ASSERT_TRUE(ops);
  DeployEngine engine(fs, game);
  std::vector<std::tuple<core_types::IssueCode, std::string, std::optional<std::uint64_t>>> whole, sliced;
  for (const auto& i : check_preflight(engine, ctx, *ops, *in_force))
    whole.emplace_back(static_cast<core_types::IssueCode>(static_cast<int>(i.code) + 2), i.message, i.shortfall);

  for (const auto& i : port->preflight(plan, install)) sliced.emplace_back(i.kind, i.message, i.shortfall);
  fs->set_free_bytes(std::nullopt);
  EXPECT_EQ(sliced, whole);
  const std::string missing = "A mod file is missing from staging (re-install the mod).";
  ASSERT_EQ(sliced.size(), 6u);
  EXPECT_EQ(std::get<1>(sliced[0]), missing);
  EXPECT_EQ(std::get<1>(sliced[1]), missing);
  // The file of the last slice that meets the first slice's target, before its own missing source.
  EXPECT_EQ(std::get<0>(sliced[2]), core_types::IssueCode::CaseCollision);
  EXPECT_EQ(std::get<1>(sliced[2]), fmt::format("Two files map to {}.", (dir / "game/zdocs/x050.rpf").string()));
  EXPECT_EQ(std::get<1>(sliced[3]), missing);
  EXPECT_EQ(std::get<1>(sliced[4]), missing);
  EXPECT_EQ(std::get<0>(sliced[5]), core_types::IssueCode::InsufficientSpace);
  EXPECT_TRUE(std::get<1>(sliced[5]).ends_with(fmt::format(": {} bytes needed, {} free.", needed, needed - 1)))
      << std::get<1>(sliced[5]);
  EXPECT_EQ(std::get<2>(sliced[5]), 1u);
}

// While a job holds the port, what it read is used again only as long as the files on disk are the
// ones it read: a deploy by someone else in between is seen, and the job's own deploy too.
TEST_F(PortTest, AJobSeesEveryChangeOfTheJournal) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto job = port->begin_job(install);
  ASSERT_NE(job, nullptr);
  auto first = port->apply(plan_of({{"mods/c.rpf", "C"}}), install, nullptr, cancel);
  ASSERT_TRUE(first) << first.error().message();
  auto mine = plan_of({{"mods/a.rpf", "A"}}, first->deploy_id);
  ASSERT_TRUE(port->preflight(mine, install).empty());
  ASSERT_EQ(port->deployed_files(install).value().deploy_id, first->deploy_id);

  // Another program deploys meanwhile: the checked plan is stale now, and the job sees so.
  auto other = new_deploy_port(game, fs);
  auto theirs = other->apply(plan_of({{"mods/b.rpf", "B"}}, first->deploy_id), install, nullptr, cancel);
  ASSERT_TRUE(theirs) << theirs.error().message();
  auto seen = port->deployed_files(install).value();
  EXPECT_EQ(seen.deploy_id, theirs->deploy_id);
  ASSERT_EQ(seen.files.size(), 1u);
  EXPECT_EQ(seen.files.begin()->first.path, "mods/b.rpf");
  auto stale = port->apply(mine, install, nullptr, cancel);
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().message().find("changed since this plan was made"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "game/mods/a.rpf"));
  EXPECT_EQ(test::read_text(dir / "game/mods/b.rpf"), "B");

  // Planned again on what stands, checked and applied in the job: the job then reads its own deploy.
  auto again = plan_of({{"mods/a.rpf", "A"}}, theirs->deploy_id);
  ASSERT_TRUE(port->preflight(again, install).empty());
  auto placed = port->apply(again, install, nullptr, cancel);
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(test::read_text(dir / "game/mods/a.rpf"), "A");
  EXPECT_FALSE(std::filesystem::exists(dir / "game/mods/b.rpf"));
  auto now = port->deployed_files(install).value();
  EXPECT_EQ(now.deploy_id, again.deploy_id);
  EXPECT_EQ(now.files.size(), 1u);
  auto removed = port->apply(plan_of({}, again.deploy_id), install, nullptr, cancel);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(port->undeployed_leftovers(install).value().empty());
  // The other program's view agrees with the job's.
  EXPECT_TRUE(other->deployed_files(install).value().files.empty());
}

// The next job on an install starts from the deployed journal the last job knew: a restore right
// after a deploy reads no journal. Once the file is another (a deploy of another program), the
// next job reads it again.
TEST_F(PortTest, TheNextJobStartsFromTheJournalTheLastJobKnew) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto journal_reads = [&] {
    std::size_t n = 0;
    for (const auto& call : fs->trace_log())
      if (call.rfind("read_file ", 0) == 0 && call.ends_with("/journal/deployed.json")) ++n;
    return n;
  };
  std::optional<std::string> deployed;
  {
    auto job = port->begin_job(install);
    auto done = port->apply(plan_of({{"mods/a.rpf", "A"}}), install, nullptr, cancel);
    ASSERT_TRUE(done) << done.error().message();
    deployed = done->deploy_id;
  }
  fs->trace(true);
  {
    auto job = port->begin_job(install);
    ASSERT_TRUE(port->recover(install));
    EXPECT_EQ(port->deployed_files(install).value().deploy_id, deployed);
  }
  EXPECT_EQ(journal_reads(), 0u);

  auto other = new_deploy_port(game, fs);
  auto theirs = other->apply(plan_of({{"mods/b.rpf", "B"}}, deployed), install, nullptr, cancel);
  ASSERT_TRUE(theirs) << theirs.error().message();
  const std::size_t before_the_job = journal_reads();
  {
    auto job = port->begin_job(install);
    auto seen = port->deployed_files(install).value();
    EXPECT_EQ(seen.deploy_id, theirs->deploy_id);
    ASSERT_EQ(seen.files.size(), 1u);
    EXPECT_EQ(seen.files.begin()->first.path, "mods/b.rpf");
  }
  EXPECT_EQ(journal_reads() - before_the_job, 1u);
  fs->trace(false);
}

// A job plans from the deployed state, after which core.json's sources are no longer kept beside
// it: each apply of the job then reads what it needs of them again. Through deploys that add and
// drop sources, a restore and a deploy after it, core.json is its own encoding and names the staged
// source of every file in force, under the plan's profile.
TEST_F(PortTest, AJobsCoreJsonFollowsTheFilesOnceTheStateLetItsSourcesGo) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path core_json = install.staging_root / "journal/core.json";
  struct Step {
    const char* name;
    std::map<std::string, std::string> files;
    std::string profile;
    std::set<std::string> named;  // the sources core.json names after it
  };
  const std::vector<Step> steps = {
      {"first", {{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, "profile-1", {"mods/a.rpf", "mods/b.rpf"}},
      {"one replaced", {{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}}, "profile-1", {"mods/a.rpf", "mods/c.rpf"}},
      {"same files", {{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}}, "profile-2", {"mods/a.rpf", "mods/c.rpf"}},
      {"restore", {}, "profile-2", {}},
      {"again", {{"mods/a.rpf", "A"}}, "profile-3", {"mods/a.rpf"}},
  };
  std::optional<std::string> base;
  for (const auto& step : steps) {
    const auto job = port->begin_job(install);
    const auto state = port->deployed_files(install);
    ASSERT_TRUE(state) << step.name << ": " << state.error().message();
    EXPECT_EQ(state->deploy_id, base) << step.name;
    auto plan = plan_of(step.files, base);
    plan.profile = step.profile;
    ASSERT_TRUE(port->preflight(plan, install).empty()) << step.name;
    auto applied = port->apply_in_brief(shared(std::move(plan)), install, nullptr, cancel);
    ASSERT_TRUE(applied) << step.name << ": " << applied.error().message();
    const auto text = test::read_text(core_json);
    const Sidecar side = decode_sidecar(text).value();
    EXPECT_EQ(text, encode_sidecar(side).value()) << step.name;
    EXPECT_EQ(side.profile, step.profile) << step.name;
    EXPECT_EQ(side.roots.at("game"), dir / "game") << step.name;
    std::set<std::string> named;
    for (const auto& [key, ref] : side.sources) named.insert(ref.path);
    EXPECT_EQ(named, step.named) << step.name;
    EXPECT_EQ(*load_sidecar(*fs, install.staging_root), side) << step.name;
    const auto after = port->deployed_files(install).value();
    EXPECT_EQ(after.files.size(), step.named.size()) << step.name;
    base = after.deploy_id;
  }
}

// A malformed core.json is warned about once each time the port reads it, as each road reads it:
// once when an operation opens the install's deploy context (also when the journal then can't be
// loaded), and once more where an apply loads it to record the plan's sources.
TEST_F(PortTest, AMalformedCoreJsonIsWarnedAboutOnceForEachReadOfIt) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    std::size_t warnings;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"deployed files", 1, false}, {"drift", 1, false},  {"unreadable journal", 1, true},
      {"deploy", 2, false},         {"restore", 2, false}, {"recover", 1, false},
  };
  for (const auto& c : cases) {
    TempDir d;
    write_text(d / "game/bin/x.dll", "ORIGX");
    core_types::GameInstallRecord here{std::string("inst-") + c.name, d / "game", d / "staging",
                                       core_types::DeployPreference::Auto};
    const std::string name = c.name;
    std::optional<std::string> base;
    if (name == "restore" || name == "recover") {
      auto done = port->apply(plan_of({{"mods/a.rpf", "A"}}), here, nullptr, cancel);
      ASSERT_TRUE(done) << c.name << ": " << done.error().message();
      base = done->deploy_id;
    }
    if (name == "recover") {
      // A deploy cut short by a crash once its journal of the run is written.
      auto crashing = std::make_shared<FaultFs>(linux_fs());
      auto other = new_deploy_port(game, crashing);
      auto cut = other->apply(plan_of({{"mods/b.rpf", "B"}}, base), here,
                              [&](std::uint64_t, std::uint64_t, const std::string&) {
                                if (!crashing->crashed()) crashing->crash_at(crashing->calls());
                              },
                              cancel);
      ASSERT_FALSE(cut) << c.name;
      ASSERT_TRUE(std::filesystem::exists(here.staging_root / "journal/pending.json")) << c.name;
    }
    if (name == "unreadable journal") write_text(here.staging_root / "journal/deployed.json", "not a journal");
    write_text(here.staging_root / "journal/core.json", "{");
    platform::LogCapture logs;
    bool ok = false;
    if (name == "deployed files" || name == "unreadable journal") ok = port->deployed_files(here).has_value();
    else if (name == "drift") ok = port->drift(here).has_value();
    else if (name == "deploy") ok = port->apply(plan_of({{"mods/a.rpf", "A"}}), here, nullptr, cancel).has_value();
    else if (name == "restore") ok = port->apply(plan_of({}, base), here, nullptr, cancel).has_value();
    else {
      auto r = port->recover(here);
      ok = r && r->kind != core_types::RecoveryOutcome::Kind::NothingToDo;
    }
    EXPECT_EQ(ok, !c.fails) << c.name;
    std::size_t warned = 0;
    for (const auto& r : logs.records()) {
      if (r.message != "core.json is unreadable; using defaults") continue;
      ++warned;
      EXPECT_EQ(r.level, platform::LogLevel::warn) << c.name;
      EXPECT_EQ(r.target, "qv_deploy::port") << c.name;
      EXPECT_NE(r.field("error"), nullptr) << c.name;
    }
    EXPECT_EQ(warned, c.warnings) << c.name;
  }
}

// What the port reads of core.json is what the file holds, also when another program wrote it
// while a deploy ran that had nothing of its own to write there.
TEST_F(PortTest, ACoreJsonWrittenByAnotherProgramDuringARunIsWhatIsReadAfter) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // of the deploy run twice
  };
  const std::vector<Case> cases = {{"same files again", {{"mods/a.rpf", "A"}}}, {"restore again", {}}};
  for (const auto& c : cases) {
    TempDir d;
    write_text(d / "game/bin/x.dll", "ORIGX");
    core_types::GameInstallRecord here{std::string("inst-") + c.name, d / "game", d / "staging",
                                       core_types::DeployPreference::Auto};
    const Path core_json = here.staging_root / "journal/core.json";
    auto first = port->apply(plan_of({{"mods/a.rpf", "A"}}), here, nullptr, cancel);
    ASSERT_TRUE(first) << c.name << ": " << first.error().message();
    auto once = port->apply(plan_of(c.files, first->deploy_id), here, nullptr, cancel);
    ASSERT_TRUE(once) << c.name << ": " << once.error().message();
    Sidecar theirs = *load_sidecar(*fs, here.staging_root);
    theirs.profile = "theirs";
    theirs.roots["mods"] = d / "elsewhere";
    bool written = false;
    fs->set_injector([&](std::uint64_t, FsCall call, const Path&) -> std::optional<IoError> {
      if (call == FsCall::Lock && !written) {
        written = true;
        write_text(d / "theirs.json", encode_sidecar(theirs).value());
        std::filesystem::rename(d / "theirs.json", core_json);
      }
      return std::nullopt;
    });
    auto again = port->apply(plan_of(c.files, once->deploy_id), here, nullptr, cancel);
    fs->set_injector(nullptr);
    ASSERT_TRUE(again) << c.name << ": " << again.error().message();
    ASSERT_TRUE(written) << c.name;
    const Sidecar on_disk = decode_sidecar(test::read_text(core_json)).value();
    EXPECT_EQ(*load_sidecar(*fs, here.staging_root), on_disk) << c.name;
    EXPECT_EQ(load_sidecar_head(*fs, here.staging_root)->profile, on_disk.profile) << c.name;
    EXPECT_EQ(port->deployed_files(here).value().profile, on_disk.profile) << c.name;
  }
}

// The apply of a checked plan takes the operations its preflight planned, also when it reads the
// journal anew and finds another copy of the same entries (deployed.json written again, byte for
// byte): the operations point into the journal they were planned against, which the job's memo
// then drops, and they must still remove every file and record every entry.
TEST_F(PortTest, CheckedOperationsKeepTheirJournalWhenTheApplyReadsAnotherCopyOfIt) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto first = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}), install,
                           nullptr, cancel);
  ASSERT_TRUE(first) << first.error().message();
  const auto job = port->begin_job(install);
  auto none = plan_of({}, first->deploy_id);
  ASSERT_TRUE(port->preflight(none, install).empty());
  const std::filesystem::path deployed = dir / "staging/journal/deployed.json";
  const std::string bytes = test::read_text(deployed);
  write_text(dir / "staging/journal/deployed.json.again", bytes);
  std::filesystem::rename(dir / "staging/journal/deployed.json.again", deployed);
  auto removed = port->apply(none, install, nullptr, cancel);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_TRUE(removed->files.empty());
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
  EXPECT_FALSE(std::filesystem::exists(dir / "game/mods/a.rpf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "game/mods/b.rpf"));
  EXPECT_TRUE(port->undeployed_leftovers(install).value().empty());
  // undeployed.json holds the deployment taken out, every entry of it.
  auto undeployed = decode_journal(test::read_text(dir / "staging/journal/undeployed.json")).value();
  EXPECT_EQ(undeployed, decode_journal(bytes).value());
}

TEST_F(PortTest, ApplyRefusesBlockingIssuesStaleBasesAndBadIds) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto plan = plan_of({{"mods/a.rpf", "A"}});
  plan.issues.push_back(core_types::DeployIssue{std::nullopt, "warn", {}, std::nullopt, core_types::IssueSeverity::Warning,
                                                  core_types::IssueCode::PathTooLong});
  plan.deploy_id = "a/b";
  auto st = port->apply(plan, install, nullptr, cancel);
  ASSERT_TRUE(st);
  EXPECT_TRUE(std::regex_match(*st->deploy_id, std::regex(R"(^\d{8}T\d{9}Z-[0-9a-f]{8}$)")));
  auto blocked = plan_of({{"mods/b.rpf", "B"}}, st->deploy_id);
  blocked.issues.push_back(core_types::DeployIssue{std::nullopt, "bad", {}, std::nullopt, core_types::IssueSeverity::Error,
                                                     core_types::IssueCode::InsufficientSpace});
  EXPECT_EQ(port->apply(blocked, install, nullptr, cancel).error().message(), "The deploy plan has blocking issues.");
  auto stale = plan_of({{"mods/b.rpf", "B"}});
  EXPECT_EQ(port->apply(stale, install, nullptr, cancel).error().message(),
            "The deployed files changed since this plan was made. Plan the deploy again.");
  cancel->store(true);
  EXPECT_TRUE(port->apply(plan_of({}, st->deploy_id), install, nullptr, cancel).error().is<core_types::error_kind::Cancelled>());
}

TEST_F(PortTest, CancelDuringApplyRollsBack) {
  port->engine().set_processors(1);  // a batch is never interrupted; one op at a time here
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto r = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}), install,
                       [&](std::uint64_t done, std::uint64_t, const std::string&) {
                         if (done == 0) cancel->store(true);
                       },
                       cancel);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core_types::error_kind::Cancelled>());
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
  EXPECT_FALSE(std::filesystem::exists(dir / "game/mods/a.rpf"));
  EXPECT_EQ(port->recover(install).value().kind, core_types::RecoveryOutcome::Kind::NothingToDo);
}

// The shortage names its volume as text: a byte of a mount point's name that is not UTF-8 is
// shown as U+FFFD, as every path of the findings is, and never reaches the page as it is.
TEST_F(PortTest, PreflightShortageNamesTheVolumeAsText) {
  const Path volume = dir / "vol\xff";
  std::filesystem::create_directories(volume);
  fs->add_mount_point(volume);
  core_types::GameInstallRecord odd{"inst", dir / "game", volume / "staging", core_types::DeployPreference::Copy};
  fs->set_free_bytes(1);
  // bin/x.dll is the game's own file of 5 bytes: its backup needs them on the staging volume.
  const auto issues = port->preflight(plan_of({{"bin/x.dll", "MODX"}}), odd);
  fs->set_free_bytes(std::nullopt);
  const std::string shown = (dir / "vol").string() + "\xEF\xBF\xBD";
  const auto on_volume = std::find_if(issues.begin(), issues.end(), [&](const core_types::DeployIssue& i) {
    return i.kind == core_types::IssueCode::InsufficientSpace && i.message.find(shown) != std::string::npos;
  });
  ASSERT_NE(on_volume, issues.end());
  EXPECT_EQ(on_volume->message, fmt::format("Not enough space on {}: 5 bytes needed, 1 free.", shown));
  for (const auto& i : issues) EXPECT_EQ(i.message.find('\xff'), std::string::npos) << i.message;
}

TEST_F(PortTest, PreflightIssues) {
  // A running game and a missing game folder: exactly those two.
  game->running = true;
  core_types::GameInstallRecord missing{"inst", dir / "nowhere", dir / "staging2", core_types::DeployPreference::Auto};
  auto issues = port->preflight(plan_of({{"mods/a.rpf", "A"}}), missing);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].kind, core_types::IssueCode::GameRunning);
  EXPECT_EQ(issues[0].message, "The game is running. Close it before deploying.");
  EXPECT_EQ(issues[1].kind, core_types::IssueCode::GameRootMissing);
  game->running = false;

  // A target of 260 UTF-16 units gives the warning; 259 does not.
  std::size_t base = (dir / "game").string().size() + 1;
  auto long_plan = plan_of({{std::string(259 - base, 'a'), "x"}, {std::string(260 - base - 4, 'b') + "/c.d", "y"}});
  issues = port->preflight(long_plan, install);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].kind, core_types::IssueCode::PathTooLong);
  EXPECT_EQ(issues[0].severity, core_types::IssueSeverity::Warning);
  EXPECT_EQ(issues[0].message, "Path is 260 characters long; the game may not be able to open it.");
  ASSERT_TRUE(issues[0].target);
  EXPECT_EQ(issues[0].refs.size(), 1u);

  // One byte short of space: a shortfall of 1. Copies need their size on the target volume.
  install.deploy_method = core_types::DeployPreference::Copy;
  fs->set_free_bytes(9);
  issues = port->preflight(plan_of({{"mods/a.rpf", "12345"}, {"mods/b.rpf", "12345"}}), install);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].kind, core_types::IssueCode::InsufficientSpace);
  EXPECT_EQ(issues[0].shortfall, 1u);
  fs->set_free_bytes(10);
  EXPECT_TRUE(port->preflight(plan_of({{"mods/a.rpf", "12345"}, {"mods/b.rpf", "12345"}}), install).empty());
  fs->set_free_bytes(std::nullopt);

  // A stale plan gives its kind first.
  auto st = port->apply(plan_of({{"mods/a.rpf", "A"}}), install, nullptr, std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(st);
  issues = port->preflight(plan_of({{"mods/c.rpf", "C"}}, "older"), install);
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues[0].kind, core_types::IssueCode::JournalMismatch);
  EXPECT_EQ(issues[0].message, "The deployed files changed since this plan was made. Plan the deploy again.");

  // Another process holding the staging lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = StagingLock::acquire(*linux_fs(), install.staging_root, install.game_root);
    const char c = lock ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  issues = port->preflight(plan_of({{"mods/c.rpf", "C"}}, st->deploy_id), install);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].kind, core_types::IssueCode::AnotherInstance);
  EXPECT_EQ(issues[0].message, "Another Quorvel instance is deploying to this game.");
}

// While this program applies a deploy, a preflight of its own (a preview) finds neither another
// instance nor an interrupted deploy in the pending journal of the deploy under way; once that
// deploy is done, the same plan is only stale. The deploy itself is not troubled by the look.
TEST_F(PortTest, APreflightWhileThisProgramDeploysFindsNoOtherInstanceNorAnInterruptedDeploy) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto st = port->apply(plan_of({{"mods/a.rpf", "A"}}), install, nullptr, cancel);
  ASSERT_TRUE(st) << st.error().message();
  const core_types::CorePlan meanwhile = plan_of({{"mods/a.rpf", "A"}, {"mods/c.rpf", "C"}}, st->deploy_id);
  std::optional<std::vector<core_types::DeployIssue>> seen;
  bool pending = false;
  std::mutex once;
  auto next = port->apply(plan_of({{"mods/a.rpf", "A"}, {"mods/b.rpf", "B"}}, st->deploy_id), install,
                          [&](std::uint64_t, std::uint64_t, const std::string&) {
                            std::lock_guard lock(once);
                            if (seen) return;
                            pending = std::filesystem::exists(dir / "staging/journal/pending.json");
                            seen = port->preflight(meanwhile, install);
                          },
                          cancel);
  ASSERT_TRUE(next) << next.error().message();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(pending);
  for (const auto& issue : *seen) ADD_FAILURE() << issue.message;
  EXPECT_EQ(test::read_text(dir / "game/mods/b.rpf"), "B");
  const auto after = port->preflight(meanwhile, install);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].kind, core_types::IssueCode::JournalMismatch);
}

// Sources of one folder come in a run: the first few are looked up one by one, the rest are read
// from the folder's listing. Either way a source that is gone, a folder or a link is named.
TEST_F(PortTest, PreflightNamesEverySourceThatIsNoPlainFile) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 20; ++i) files[fmt::format("mods/m/f{:02}.rpf", i)] = "x";
  const auto source = [&](int i) { return dir / fmt::format("staging-mods/o/m/1/mods/m/f{:02}.rpf", i); };
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"none", {}}, {"early", {1}}, {"late", {15}}, {"early and late", {2, 12, 19}}};
  for (const auto& [label, broken] : cases) {
    auto plan = plan_of(files);
    for (int i : broken) {
      std::filesystem::remove(source(i));
      if (i % 3 == 0) std::filesystem::create_directory(source(i));
      if (i % 3 == 1) std::filesystem::create_symlink(source(0), source(i));
    }
    const auto issues = port->preflight(plan, install);
    EXPECT_EQ(std::count_if(issues.begin(), issues.end(), [](const auto& i) { return i.kind == core_types::IssueCode::SourceMissing; }),
              static_cast<long>(broken.size()))
        << label;
    for (int i : broken) std::filesystem::remove(source(i));
  }
}

// Staged files below the staging root are looked at folder by folder, each folder opened once
// without following a link on the way. Whatever that takes for granted is still found: a file
// gone, a file that is a link, a folder gone, a folder on a volume of its own. A file on another
// volume than the game is copied, not linked, and needs its size free there. A folder that is a
// link, on whatever volume it ends, leads out of the staging root: each file reached through it is
// refused, naming the link. So it is whether a folder's sources come alone, in twos (a folder
// only searched in) or in threes (a folder listed).
TEST_F(PortTest, PreflightSeesEveryChangeOfTheStagedFolders) {
  namespace sfs = std::filesystem;
  const sfs::path version = dir / "staging/o/m/1";
  const sfs::path elsewhere = dir / "elsewhere";
  const std::vector<std::string> folders = {"a", "b", "c", "d", "e"};
  std::size_t per_folder = 3;
  const auto staged_plan = [&] {
    core_types::CorePlan p;
    p.deploy_id = "d-staged";
    p.profile = "profile-1";
    for (const auto& folder : folders) {
      for (std::size_t i = 0; i < per_folder; ++i) {
        const std::string rel = fmt::format("mods/{}/f{}.rpf", folder, i);
        write_text(version / rel, "12345");
        core_types::PlannedFile f;
        f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", version, rel};
        f.size = 5;
        p.files[*check_target("game", rel)] = std::move(f);
      }
    }
    return p;
  };
  // Moves a staged folder away and leaves a link to it in its place.
  const auto linked = [&](const sfs::path& folder, const sfs::path& to) {
    sfs::create_directories(to.parent_path());
    sfs::rename(folder, to);
    sfs::create_directory_symlink(to, folder);
  };
  constexpr auto kSourceMissing = core_types::IssueCode::SourceMissing;
  constexpr auto kInsufficientSpace = core_types::IssueCode::InsufficientSpace;
  constexpr auto kPathEscape = core_types::IssueCode::PathEscape;
  using Found = std::vector<std::pair<core_types::IssueCode, std::uint64_t>>;  // kind and shortfall of each issue
  const auto refused = [&](std::size_t n) { return Found(n, {kPathEscape, 0}); };
  const auto missing = [&](std::size_t n) { return Found(n, {kSourceMissing, 0}); };
  struct Case {
    std::string label;
    std::function<void(FaultFs&)> change;
    Found expected;
    sfs::path link = {};  // named by every refusal
  };
  const auto cases = [&](std::size_t n) {
    const std::string last = fmt::format("f{}.rpf", n - 1);
    return std::vector<Case>{
        {"unchanged", [](FaultFs&) {}, {}},
        {"a file gone", [&, last](FaultFs&) { sfs::remove(version / "mods/a" / last); }, missing(1)},
        {"a file that is a link",
         [&, last](FaultFs&) {
           sfs::remove(version / "mods/a" / last);
           sfs::create_symlink(version / "mods/b/f0.rpf", version / "mods/a" / last);
         },
         missing(1)},
        {"a folder gone", [&](FaultFs&) { sfs::remove_all(version / "mods/b"); }, missing(n)},
        {"a folder that is a link to the same volume", [&](FaultFs&) { linked(version / "mods/c", elsewhere / "c"); },
         refused(n), version / "mods/c"},
        {"a folder on a volume of its own", [&](FaultFs& fs) { fs.add_mount_point(version / "mods/d"); },
         {{kInsufficientSpace, 5 * n}}},
        {"the staging root on a volume of its own", [&](FaultFs& fs) { fs.add_mount_point(dir / "staging"); },
         {{kInsufficientSpace, 25 * n}}},
        {"the version folder on a volume of its own, and a folder in it",
         [&](FaultFs& fs) {
           fs.add_mount_point(version);
           fs.add_mount_point(version / "mods/b");
         },
         {{kInsufficientSpace, 25 * n}}},
        {"a folder reached through a link onto another volume",
         [&](FaultFs& fs) {
           linked(version / "mods/e", elsewhere / "e");
           fs.add_mount_point(elsewhere);
         },
         refused(n), version / "mods/e"},
        {"the version folder a link onto another volume",
         [&](FaultFs& fs) {
           linked(version, elsewhere / "1");
           fs.add_mount_point(elsewhere);
         },
         refused(5 * n), version},
    };
  };
  for (const std::size_t n : std::vector<std::size_t>{1, 2, 3}) {
    per_folder = n;
    for (const auto& c : cases(n)) {
      sfs::remove_all(dir / "staging/o");
      sfs::remove_all(elsewhere);
      auto plan = staged_plan();
      auto case_fs = std::make_shared<FaultFs>(linux_fs());
      auto case_port = new_deploy_port(game, case_fs);
      case_fs->set_free_bytes(0);
      c.change(*case_fs);
      Found found;
      for (const auto& issue : case_port->preflight(plan, install)) {
        found.emplace_back(issue.kind, issue.shortfall.value_or(0));
        if (issue.kind == kPathEscape) {
          EXPECT_NE(issue.message.find("target " + c.link.string() + " is outside the game's known roots"), std::string::npos)
              << c.label << ": " << issue.message;
        }
      }
      EXPECT_EQ(found, c.expected) << c.label << ", " << n << " a folder";
    }
  }
}

// Without a real game folder (gone, a file, or a link on its own name) preflight says so and looks
// no further: no lock is probed, so no staging root is made.
TEST(PreflightTest, NoGameFolderEndsTheChecks) {
  namespace fs = std::filesystem;
  struct Case {
    const char* label;
    std::function<void(const fs::path& game, const fs::path& elsewhere)> make;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&, const fs::path&) {}},
      {"a file", [](const fs::path& game, const fs::path&) { write_text(game, "x"); }},
      {"a link to a folder", [](const fs::path& game, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, game); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "elsewhere/GTA6.exe", "x");
    c.make(dir / "game", dir / "elsewhere");
    DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
    InstallContext ctx;
    ctx.install_id = "i";
    ctx.game_root = dir / "game";
    ctx.staging_root = dir / "staging";
    ctx.roots = {{"game", dir / "game"}};
    DeployPlan plan;
    plan.ops.push_back(DeployOp{"game:/a.rpf", dir / "elsewhere/a.rpf", std::nullopt, std::nullopt, OpReason::Changed, std::nullopt});
    std::vector<std::tuple<PreflightCode, std::string, Path>> found;
    for (const auto& i : check_preflight(engine, ctx, plan, new_journal(ctx)))
      found.emplace_back(i.code, i.message, i.path.value_or(Path()));
    const std::vector<std::tuple<PreflightCode, std::string, Path>> expected = {
        {PreflightCode::GameFolderMissing, "The game folder was not found. Re-detect the game.", dir / "game"}};
    EXPECT_EQ(found, expected) << c.label;
    EXPECT_FALSE(fs::exists(dir / "staging")) << c.label;
  }
}

// A link on the way to a target is named wherever it stands, also among folders that are not
// there yet: a folder below one found missing is answered without a look, a folder beside one
// found missing is still looked at.
TEST(PreflightTest, LinksOnTheWayToTargetsAreNamedAmongMissingFolders) {
  namespace sfs = std::filesystem;
  TempDir dir;
  write_text(dir / "game/GTA6.exe", "x");
  write_text(dir / "elsewhere/keep.txt", "the player's");
  sfs::create_directories(dir / "game/there");
  sfs::create_directory_symlink(dir / "elsewhere", dir / "game/linked");
  sfs::create_directory_symlink(dir / "elsewhere", dir / "game/there/link");
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  InstallContext ctx;
  ctx.install_id = "i";
  ctx.game_root = dir / "game";
  ctx.staging_root = dir / "staging";
  ctx.roots = {{"game", dir / "game"}};
  const auto game = [&](const std::string& rel) { return dir / "game" / rel; };
  struct Case {
    std::string rel;
    std::optional<Path> link;  // named by the refusal
  };
  const std::vector<Case> cases = {
      {"new/a/x.rpf", std::nullopt},          {"new/a/y.rpf", std::nullopt},
      {"new/b/x.rpf", std::nullopt},          {"new/b/c/x.rpf", std::nullopt},
      {"linked/a/x.rpf", game("linked")},     {"there/gone/x.rpf", std::nullopt},
      {"there/link/y.rpf", game("there/link")}, {"there/gone2/x.rpf", std::nullopt},
      {"there/link/deeper/z.rpf", game("there/link")}, {"new/c/x.rpf", std::nullopt},
  };
  DeployPlan plan;
  for (const auto& c : cases)
    plan.ops.push_back(DeployOp{"game:/" + c.rel, game(c.rel), std::nullopt, std::nullopt, OpReason::Changed, std::nullopt});
  std::vector<std::pair<Path, std::string>> found;
  for (const auto& i : check_preflight(engine, ctx, plan, new_journal(ctx)))
    if (i.code == PreflightCode::OutsideRoots) found.emplace_back(*i.path, i.message);
  std::vector<std::pair<Path, std::string>> expected;
  for (const auto& c : cases) {
    if (c.link) expected.emplace_back(game(c.rel), DeployError::outside_roots(*c.link).to_text());
  }
  EXPECT_EQ(found, expected);
}

// Targets whose texts are equal but for letter case collide; each later one names the one before
// it, and takes its place for the next.
TEST(PreflightTest, CaseCollisionsNameTheTargetBefore) {
  TempDir dir;
  write_text(dir / "game/GTA6.exe", "x");
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  InstallContext ctx;
  ctx.install_id = "i";
  ctx.game_root = dir / "game";
  ctx.staging_root = dir / "staging";
  ctx.roots = {{"game", dir / "game"}};
  DeployPlan plan;
  const std::vector<std::string> rels = {"Mods/A.rpf", "b.rpf", "mods/a.rpf", "MODS/a.RPF", "x/\xC3\x84.txt", "x/\xC3\xA4.txt"};
  for (const auto& rel : rels) plan.ops.push_back(DeployOp{rel, dir / "game" / rel, std::nullopt, std::nullopt, OpReason::Changed, std::nullopt});
  std::vector<std::pair<std::string, Path>> found;
  for (const auto& i : check_preflight(engine, ctx, plan, new_journal(ctx)))
    if (i.code == PreflightCode::CaseCollision) found.emplace_back(i.message, *i.path);
  const auto game = [&](const std::string& rel) { return dir / "game" / rel; };
  const std::vector<std::pair<std::string, Path>> expected = {
      {fmt::format("Two files map to {}.", game("Mods/A.rpf").string()), game("mods/a.rpf")},
      {fmt::format("Two files map to {}.", game("mods/a.rpf").string()), game("MODS/a.RPF")},
      {fmt::format("Two files map to {}.", game("x/\xC3\x84.txt").string()), game("x/\xC3\xA4.txt")},
  };
  EXPECT_EQ(found, expected);
}

// A large plan is looked at in chunks on several threads; its findings still come as one walk
// over the ops gives them: each op's in op order (a case collision first), across chunks, with the
// warnings last.
TEST(PreflightTest, FindingsOfALargePlanComeInOpOrder) {
  TempDir dir;
  write_text(dir / "game/GTA6.exe", "x");
  DeployEngine engine(linux_fs(), std::make_shared<test::GameNotRunning>());
  engine.set_processors(4);
  InstallContext ctx;
  ctx.install_id = "i";
  ctx.game_root = dir / "game";
  ctx.staging_root = dir / "staging";
  ctx.roots = {{"game", dir / "game"}};
  const auto game = [&](const std::string& rel) { return dir / "game" / rel; };
  std::map<std::size_t, std::string> rels = {
      {10, "Mods/A.rpf"}, {5000, "mods/a.rpf"}, {7000, "long/" + std::string(300, 'n') + ".rpf"}, {9000, "MODS/a.RPF"}};
  DeployPlan plan;
  for (std::size_t i = 0; i < 10000; ++i) {
    const std::string rel = rels.contains(i) ? rels[i] : fmt::format("f{:05}.rpf", i);
    DeployOp op{"game:/" + rel, i == 4500 ? Path(dir / "elsewhere/x.rpf") : Path(game(rel)), std::nullopt, std::nullopt,
                OpReason::Changed, std::nullopt};
    if (i == 8000 || i == 9000) {
      DesiredFile n;
      n.root = "game";
      n.rel = rel;
      n.source = dir / "staging/gone" / rel;
      n.size = 1;
      n.mod_ref = "acme/a";
      n.version_id = "v";
      op.new_file = std::move(n);
    }
    plan.ops.push_back(std::move(op));
  }
  std::vector<std::pair<PreflightCode, Path>> found;
  for (const auto& i : check_preflight(engine, ctx, plan, new_journal(ctx))) found.emplace_back(i.code, *i.path);
  const std::vector<std::pair<PreflightCode, Path>> expected = {
      {PreflightCode::OutsideRoots, dir / "elsewhere/x.rpf"},
      {PreflightCode::CaseCollision, game("mods/a.rpf")},
      {PreflightCode::SourceMissing, dir / "staging/gone/f08000.rpf"},
      {PreflightCode::CaseCollision, game("MODS/a.RPF")},
      {PreflightCode::SourceMissing, dir / "staging/gone/MODS/a.RPF"},
      {PreflightCode::PathTooLong, game(rels[7000])},
  };
  EXPECT_EQ(found, expected);
}

// The deployed file stands in a folder of its own below the stray files' folder: a folder adds
// nothing to the count, so the ten thousand paths collected are strays whatever order the folder
// is listed in.
TEST_F(PortTest, UnexpectedFilesStopAtTenThousand) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(port->apply(plan_of({{"newdir/sub/a.rpf", "A"}, {"other/b.rpf", "B"}}), install, nullptr, cancel));
  for (int i = 0; i < 10'001; ++i) write_text(dir / "game/newdir" / ("stray" + std::to_string(i)), "");
  write_text(dir / "game/other/stray", "");
  auto stray = port->unexpected_files(install).value();
  EXPECT_EQ(stray.size(), 10'000u);
  std::filesystem::remove_all(dir / "game/newdir");
  stray = port->unexpected_files(install).value();
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0].path, "other/stray");
}

// A plan larger than the share of files one thread turns into the engine's files at a time, with
// a mod whose files run across each share's end: every deployed file names its own mod, version
// and staged file.
TEST_F(PortTest, EveryFileOfALargePlanKeepsItsOwnModAndSource) {
  constexpr int kFiles = 8'200;
  constexpr int kFilesPerMod = 7;
  core_types::CorePlan plan;
  plan.deploy_id = "d-large";
  plan.profile = "profile-1";
  for (int i = 0; i < kFiles; ++i) {
    const int mod = i / kFilesPerMod;
    const auto staged = dir / "staging-mods" / fmt::format("m{:04}", mod);
    const std::string rel = fmt::format("mods/f{:05}.rpf", i);
    write_text(staged / rel, "F");
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", fmt::format("mod-{:04}", mod)},
                                             fmt::format("v{}", mod), staged, rel};
    f.size = 1;
    plan.files[*check_target("game", rel)] = std::move(f);
  }
  EXPECT_TRUE(port->preflight(plan, install).empty());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto st = port->apply(plan, install, nullptr, cancel);
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_EQ(st->files.size(), static_cast<std::size_t>(kFiles));
  int wrong = 0;
  for (const auto& [target, entry] : st->files) {
    const int i = std::stoi(target.path.substr(std::string("mods/f").size(), 5));
    const int mod = i / kFilesPerMod;
    const auto& origin = std::get<core_types::DeployedPackageOrigin>(entry.origin);
    if (origin.mod_ref.to_string() != fmt::format("owner/mod-{:04}", mod) || origin.version_id != fmt::format("v{}", mod) ||
        origin.staging_path.path() != dir / "staging-mods" / fmt::format("m{:04}", mod) || origin.path != target.path) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The files of one version share its facts; where the versions' files alternate in target order
// (two mods, and two versions of one mod, spread over one folder), each deployed file still names
// its own mod and version.
TEST_F(PortTest, FilesOfVersionsThatAlternateKeepTheirOwnModAndVersion) {
  const std::vector<std::shared_ptr<const core_types::PlanVersion>> versions = {
      std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "alpha"}, "ver-a1", "1.0.0"}),
      std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "beta"}, "ver-b1", "1.0.0"}),
      std::make_shared<const core_types::PlanVersion>(core_types::PlanVersion{{"owner", "alpha"}, "ver-a2", "2.0.0"}),
  };
  core_types::CorePlan plan;
  plan.deploy_id = "d-alternating";
  plan.profile = "profile-1";
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) {
    const auto& version = versions[static_cast<std::size_t>(i % 3)];
    const auto staged = dir / "staging-mods" / version->version_id;
    const std::string rel = fmt::format("mods/f{:02}.rpf", i);
    write_text(staged / rel, "F");
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{version, staged, rel};
    f.size = 1;
    plan.files[*check_target("game", rel)] = std::move(f);
  }
  EXPECT_TRUE(port->preflight(plan, install).empty());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto st = port->apply(plan, install, nullptr, cancel);
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_EQ(st->files.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [target, entry] : st->files) {
    const int i = std::stoi(target.path.substr(std::string("mods/f").size(), 2));
    const auto& version = *versions[static_cast<std::size_t>(i % 3)];
    const auto& origin = std::get<core_types::DeployedPackageOrigin>(entry.origin);
    EXPECT_EQ(origin.mod_ref, version.mod_ref) << target.path;
    EXPECT_EQ(origin.version_id, version.version_id) << target.path;
  }
}

// More targets than one thread looks for at a time: the files found come in target order, and a
// target in a root the install lacks, however late, refuses the whole look.
TEST_F(PortTest, ExistingOriginalsOfManyTargetsComeInTheirOrder) {
  std::map<core_types::TargetRoot, std::filesystem::path> roots{{core_types::TargetRoot::Game, dir / "game"}};
  std::vector<core_types::DeployTarget> targets;
  std::vector<std::string> expected;
  for (int i = 0; i < 5'000; ++i) {
    const std::string rel = fmt::format("{}/f{:04}.rpf", i % 1000 < 500 ? "there" : "gone", i);
    if (i % 7 == 0 && rel.starts_with("there/")) {
      write_text(dir / "game" / rel, "O");
      expected.push_back(rel);
    }
    targets.push_back(*check_target("game", rel));
  }
  const auto originals = port->existing_originals(install, roots, targets).value();
  std::vector<std::string> found;
  for (const auto& t : originals) found.push_back(t.path);
  EXPECT_EQ(found, expected);
  targets.insert(targets.begin() + 4'500, *check_target("mods", "late.rpf"));
  auto refused = port->existing_originals(install, roots, targets);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<core_types::error_kind::Validation>()->message,
            "root `mods` is not available for this install");
}

TEST_F(PortTest, ExistingOriginalsAndRestoreFromAJournalFolder) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::map<core_types::TargetRoot, std::filesystem::path> roots{{core_types::TargetRoot::Game, dir / "game"}};
  std::vector<core_types::DeployTarget> targets{*check_target("game", "bin/x.dll"), *check_target("game", "mods/a.rpf")};
  auto found = port->existing_originals(install, roots, targets).value();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, "bin/x.dll");
  std::vector<core_types::DeployTarget> bad{*check_target("mods", "a.rpf")};
  auto refused = port->existing_originals(install, roots, bad);
  ASSERT_TRUE(refused.error().is<core_types::error_kind::Validation>());
  EXPECT_EQ(refused.error().get_if<core_types::error_kind::Validation>()->message,
            "root `mods` is not available for this install");
  // A folder that is not there holds nothing, nor do the folders in it; a missing folder says
  // nothing of its neighbours.
  write_text(dir / "game/deep2/real/here.rpf", "H");
  std::vector<core_types::DeployTarget> deep;
  for (const char* rel : {"bin/x.dll", "bin/y/z.rpf", "deep/er/a.rpf", "deep/other/b.rpf", "deep/other/c/d.rpf",
                          "deep2/gone/x.rpf", "deep2/real/here.rpf"})
    deep.push_back(*check_target("game", rel));
  std::vector<std::string> in_place;
  const auto deep_found = port->existing_originals(install, roots, deep).value();
  for (const auto& t : deep_found) in_place.push_back(t.path);
  EXPECT_EQ(in_place, (std::vector<std::string>{"bin/x.dll", "deep2/real/here.rpf"}));
  ASSERT_TRUE(port->apply(plan_of({{"bin/x.dll", "MODX"}}), install, nullptr, cancel));
  EXPECT_TRUE(port->existing_originals(install, roots, targets).value().empty());
  CancelFlag never{false};
  auto report = recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never).value();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->game_root, dir / "game");
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
  EXPECT_FALSE(recover_interrupted_deploy(port->engine(), dir / "empty", nullptr, never).value());
}

// Restore from a journal folder found without the library: a folder on the way that another user
// could change (who could put a journal of their own there, naming what is deleted and put back)
// is refused before a journal is acted on, and the game folder stays as it is.
TEST_F(PortTest, RestoreFromAJournalFolderInAFolderOthersCanWriteIsRefused) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const std::filesystem::path shared = dir / "shared";
  std::filesystem::create_directories(shared);
  install.staging_root = shared / "staging";
  ASSERT_TRUE(port->apply(plan_of({{"bin/x.dll", "MODX"}}), install, nullptr, cancel));
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  CancelFlag never{false};
  auto refused = recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("can't be used safely: other users can write to " + shared.string()),
            std::string::npos)
      << refused.error().message();
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "MODX");
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  auto report = recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never);
  ASSERT_TRUE(report && *report) << (report ? "" : report.error().message());
  EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX");
}

// A plan that places `game_files` in the game folder and `mods_files` in a mods root at `mods`,
// outside the game folder.
core_types::CorePlan with_mods_root(core_types::CorePlan p, const std::filesystem::path& game,
                                    const std::filesystem::path& mods,
                                    const std::map<std::string, std::string>& mods_files,
                                    const std::filesystem::path& staged) {
  for (const auto& [rel, content] : mods_files) {
    write_text(staged / rel, content);
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", staged, rel};
    f.size = content.size();
    p.files[*check_target("mods", rel)] = std::move(f);
  }
  p.roots[core_types::TargetRoot::Game] = game;
  p.roots[core_types::TargetRoot::Mods] = mods;
  return p;
}

// Stray files in folders a deploy made: one inside a root that lies inside another root is named
// in the inner root, and a link to a folder is named itself, never walked into.
TEST_F(PortTest, UnexpectedFilesTakeTheDeepestRootAndDoNotFollowLinks) {
  namespace sfs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const sfs::path staged = dir / "staging-mods/o/m/1";
  auto applied = port->apply(with_mods_root(plan_of({{"newdir/a.rpf", "A"}}), dir / "game", dir / "game/mods",
                                            {{"pack/b.rpf", "B"}}, staged),
                             install, nullptr, cancel);
  ASSERT_TRUE(applied) << applied.error().message();
  write_text(dir / "game/mods/pack/stray.txt", "");
  write_text(dir / "game/newdir/stray.txt", "");
  write_text(dir / "elsewhere/inside.txt", "");
  sfs::create_directory_symlink(dir / "elsewhere", dir / "game/mods/pack/linked");
  const auto stray = port->unexpected_files(install).value();
  std::vector<std::string> found;
  for (const auto& t : stray)
    found.push_back(fmt::format("{}:{}", root_text(t.root), t.path));
  EXPECT_EQ(found, (std::vector<std::string>{"game:newdir/stray.txt", "mods:pack/linked", "mods:pack/stray.txt"}));
}

// The folders of an install's roots: for each root the one core.json names, else the one the
// deployed journal's files lie in, else (for the game root) the install's game folder; a plan's
// own roots come before them.
TEST_F(PortTest, TheRootsOfADeployContextAreCoreJsonsThenTheJournalsThenTheGameFolder) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Path core_json = install.staging_root / "journal/core.json";
  using Roots = std::map<std::string, Path>;
  {
    const auto fresh = open_deploy_context(*fs, install);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(fresh->context.roots, (Roots{{"game", dir / "game"}}));
  }
  auto done = port->apply(with_mods_root(plan_of({{"bin/x.dll", "MODX"}}), dir / "game", dir / "docs/mods",
                                         {{"a.rpf", "A"}}, dir / "staging-mods/o/m/1"),
                          install, nullptr, cancel);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(test::read_text(dir / "docs/mods/a.rpf"), "A");
  struct Case {
    const char* name;
    std::optional<std::string> core_json;  // none: no core.json
    Roots roots;
  };
  const std::vector<Case> cases = {
      {"as the deploy left it", std::nullopt, {{"game", dir / "game"}, {"mods", dir / "docs/mods"}}},
      {"core.json names another game folder",
       fmt::format(R"({{"roots":{{"game":"{}"}}}})", (dir / "other").string()),
       {{"game", dir / "other"}, {"mods", dir / "docs/mods"}}},
      {"core.json names another mods folder",
       fmt::format(R"({{"roots":{{"mods":"{}"}}}})", (dir / "m2").string()),
       {{"game", dir / "game"}, {"mods", dir / "m2"}}},
      {"no core.json", "", {{"game", dir / "game"}, {"mods", dir / "docs/mods"}}},
  };
  const std::string left = test::read_text(core_json);
  for (const auto& c : cases) {
    if (!c.core_json) write_text(core_json, left);
    else if (c.core_json->empty()) std::filesystem::remove(core_json);
    else write_text(core_json, *c.core_json);
    const auto opened = open_deploy_context(*fs, install);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().message();
    EXPECT_EQ(opened->context.roots, c.roots) << c.name;
    EXPECT_EQ(opened->context.game_root, dir / "game") << c.name;
    core_types::CorePlan plan;
    plan.roots[core_types::TargetRoot::Mods] = dir / "planned";
    Roots planned = c.roots;
    planned["mods"] = dir / "planned";
    EXPECT_EQ(plan_install_context(*fs, install, plan).roots, planned) << c.name;
  }
}

// The method of a plan's install context: the first in the order hardlink, symlink, copy among
// the plan's root methods and the methods of its changes of kind 3 and above; without any, the
// install's setting.
TEST_F(PortTest, APlansContextTakesTheSmallestMethodItAsksFor) {
  using core_types::DeployPreference;
  using core_types::TargetRoot;
  using CoreMethod = core_types::DeployMethod;
  struct Case {
    const char* name;
    std::map<TargetRoot, CoreMethod> root_methods;
    std::vector<core_types::PlanChange> changes;
    DeployPreference setting;
    DeployMethod method;
  };
  const std::vector<Case> cases = {
      {"mods copy, scripts symlink", {{TargetRoot::Mods, CoreMethod::Copy}, {TargetRoot::Scripts, CoreMethod::Symlink}},
       {}, DeployPreference::Auto, DeployMethod::Symlink},
      {"nothing asked, setting auto", {}, {}, DeployPreference::Auto, DeployMethod::Hardlink},
      {"nothing asked, setting copy", {}, {}, DeployPreference::Copy, DeployMethod::Copy},
      {"nothing asked, setting symlink", {}, {}, DeployPreference::Symlink, DeployMethod::Symlink},
      {"a change of kind 3 asks for hardlink", {{TargetRoot::Mods, CoreMethod::Copy}},
       {{3, CoreMethod::Hardlink}}, DeployPreference::Copy, DeployMethod::Hardlink},
      {"changes of kinds 1 and 2 and one without a method do not count", {{TargetRoot::Mods, CoreMethod::Copy}},
       {{1, CoreMethod::Hardlink}, {2, CoreMethod::Symlink}, {4, std::nullopt}}, DeployPreference::Auto,
       DeployMethod::Copy},
      {"only a change of kind 5", {}, {{5, CoreMethod::Symlink}}, DeployPreference::Copy, DeployMethod::Symlink},
  };
  for (const auto& c : cases) {
    core_types::GameInstallRecord record = install;
    record.deploy_method = c.setting;
    core_types::CorePlan plan;
    plan.root_methods = c.root_methods;
    plan.changes = c.changes;
    EXPECT_EQ(plan_install_context(*fs, record, plan).method, c.method) << c.name;
  }
}

// From the moment pending.json is in place, the file system fails every call after the next
// `calls`, as when the process dies there; `heal` lets calls through again.
void stop_after_pending(FaultFs& fs, std::uint64_t calls) {
  auto stop_at = std::make_shared<std::optional<std::uint64_t>>();
  fs.set_injector([stop_at, calls](std::uint64_t i, FsCall call, const Path& p) -> std::optional<IoError> {
    if (*stop_at && i >= **stop_at) return IoError::from_errno(EIO);
    if (!*stop_at && call == FsCall::Rename && p.filename() == "pending.json.tmp") *stop_at = i + 1 + calls;
    return std::nullopt;
  });
}
void heal(FaultFs& fs) { fs.set_injector(nullptr); }

// An apply through the port that stops midway, after its pending journal was written, is settled
// through the port from that journal when deployed.json is gone or an older one: the recovery
// finishes it (and core.json names the sources of what it deployed), and the restore from the
// journal folder gives the vanilla game back. A deployed.json that no longer reads stops both
// with its error, and nothing is touched.
TEST_F(PortTest, AnInterruptedApplySettlesFromItsPendingJournalUnlessDeployedJsonIsUnreadable) {
  namespace sfs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  for (test::JournalFate fate : {test::JournalFate::Removed, test::JournalFate::CutShort, test::JournalFate::Older}) {
    for (bool restore : {false, true}) {
      const std::string label = std::string(test::fate_name(fate)) + (restore ? ", restored" : ", recovered");
      sfs::remove_all(dir / "game");
      sfs::remove_all(dir / "staging");
      write_text(dir / "game/bin/x.dll", "ORIGX");
      auto first = port->apply(plan_of({{"bin/x.dll", "MODX"}, {"mods/a.rpf", "A"}}), install, nullptr, cancel);
      ASSERT_TRUE(first) << label << ": " << first.error().message();
      const std::string older = test::read_text(dir / "staging/journal/deployed.json");
      auto second = port->apply(plan_of({{"mods/a.rpf", "A"}}, first->deploy_id), install, nullptr, cancel);
      ASSERT_TRUE(second) << label;

      stop_after_pending(*fs, 8);
      auto stopped = port->apply(
          plan_of({{"bin/x.dll", "MODX2"}, {"mods/b.rpf", "B"}, {"mods/c/c.rpf", "C"}, {"mods/d.rpf", "D"}},
                  second->deploy_id),
          install, nullptr, cancel);
      heal(*fs);
      ASSERT_FALSE(stopped) << label;
      ASSERT_TRUE(sfs::exists(dir / "staging/journal/pending.json")) << label;
      test::befall(fate, dir / "staging/journal", older);

      if (fate == test::JournalFate::CutShort) {
        const std::string pending = test::read_text(dir / "staging/journal/pending.json");
        const test::Snapshot game = test::snapshot(dir / "game");
        CancelFlag never{false};
        const std::string refused =
            restore ? recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never).error().message()
                    : port->recover(install).error().message();
        EXPECT_TRUE(refused.starts_with("Deploy failed: deployment journal is unreadable: ")) << label << ": " << refused;
        EXPECT_EQ(test::read_text(dir / "staging/journal/pending.json"), pending) << label;
        EXPECT_EQ(test::snapshot(dir / "game"), game) << label;
        continue;
      }
      if (!restore) {
        auto outcome = port->recover(install);
        ASSERT_TRUE(outcome) << label << ": " << outcome.error().message();
        EXPECT_EQ(outcome->kind, core_types::RecoveryOutcome::Kind::RolledForward) << label;
        EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "MODX2") << label;
        EXPECT_FALSE(sfs::exists(dir / "game/mods/a.rpf")) << label;
        EXPECT_EQ(test::read_text(dir / "game/mods/c/c.rpf"), "C") << label;
        auto state = port->deployed_files(install);
        ASSERT_TRUE(state) << label << ": " << state.error().message();
        std::vector<std::string> paths;
        for (const auto& [target, entry] : state->files) paths.push_back(target.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"bin/x.dll", "mods/b.rpf", "mods/c/c.rpf", "mods/d.rpf"})) << label;
        std::set<std::string> sources;
        for (const auto& [key, ref] : load_sidecar(*fs, install.staging_root)->sources) sources.insert(ref.path);
        EXPECT_EQ(sources, (std::set<std::string>{"bin/x.dll", "mods/b.rpf", "mods/c/c.rpf", "mods/d.rpf"})) << label;
      } else {
        CancelFlag never{false};
        auto report = recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never);
        ASSERT_TRUE(report) << label << ": " << report.error().message();
        ASSERT_TRUE(*report) << label;
        EXPECT_EQ((*report)->game_root, dir / "game") << label;
        EXPECT_EQ((*report)->files, std::vector<sfs::path>{}) << label;
        EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX") << label;
        EXPECT_FALSE(sfs::exists(dir / "game/mods")) << label;
      }
      EXPECT_FALSE(sfs::exists(dir / "staging/journal/pending.json")) << label;
    }
  }
}

// The first deploy into a mods root whose folder and the folder above it are missing makes both;
// the next deploys go on over the journal that names them, and the last one takes them away.
TEST_F(PortTest, DeploysGoOnOverTheFoldersAFirstDeployMadeAboveARoot) {
  namespace sfs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const sfs::path mods = dir / "docs/mods";
  const sfs::path staged = dir / "staging-mods/o/m/1";
  auto first = port->apply(with_mods_root(plan_of({}), dir / "game", mods, {{"a.rpf", "A"}}, staged), install, nullptr,
                           cancel);
  ASSERT_TRUE(first) << first.error().message();
  auto second = port->apply(with_mods_root(plan_of({}, first->deploy_id), dir / "game", mods, {{"b.rpf", "B"}}, staged),
                            install, nullptr, cancel);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(sfs::exists(mods / "a.rpf"));
  EXPECT_EQ(test::read_text(mods / "b.rpf"), "B");
  auto restored = port->apply(with_mods_root(plan_of({}, second->deploy_id), dir / "game", mods, {}, staged), install,
                              nullptr, cancel);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_FALSE(sfs::exists(dir / "docs"));
}

// An apply into a mods root outside the game folder that stops midway: the recovery, and the
// restore from the journal folder alone, find that root where core.json and the journals name it
// and settle the deploy there.
TEST_F(PortTest, AnInterruptedApplyIntoARootOutsideTheGameFolderIsSettledThere) {
  namespace sfs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const sfs::path mods = dir / "docs/mods";
  const sfs::path staged = dir / "staging-mods/o/m/1";
  for (bool restore : {false, true}) {
    const std::string label = restore ? "restored" : "recovered";
    sfs::remove_all(dir / "game");
    sfs::remove_all(dir / "docs");
    sfs::remove_all(dir / "staging");
    write_text(dir / "game/bin/x.dll", "ORIGX");
    auto first = port->apply(with_mods_root(plan_of({}), dir / "game", mods, {{"a.rpf", "A"}}, staged), install,
                             nullptr, cancel);
    ASSERT_TRUE(first) << label << ": " << first.error().message();
    stop_after_pending(*fs, 8);
    auto stopped = port->apply(with_mods_root(plan_of({{"bin/x.dll", "MODX"}}, first->deploy_id), dir / "game", mods,
                                              {{"b.rpf", "B"}, {"c/c.rpf", "C"}, {"d.rpf", "D"}}, staged),
                               install, nullptr, cancel);
    heal(*fs);
    ASSERT_FALSE(stopped) << label;
    ASSERT_TRUE(sfs::exists(dir / "staging/journal/pending.json")) << label;

    if (!restore) {
      auto outcome = port->recover(install);
      ASSERT_TRUE(outcome) << label << ": " << outcome.error().message();
      EXPECT_EQ(outcome->kind, core_types::RecoveryOutcome::Kind::RolledForward) << label;
      EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "MODX") << label;
      EXPECT_FALSE(sfs::exists(mods / "a.rpf")) << label;
      for (const char* rel : {"b.rpf", "c/c.rpf", "d.rpf"}) EXPECT_TRUE(sfs::exists(mods / rel)) << label << ": " << rel;
    } else {
      CancelFlag never{false};
      auto report = recover_interrupted_deploy(port->engine(), install.staging_root, nullptr, never);
      ASSERT_TRUE(report) << label << ": " << report.error().message();
      ASSERT_TRUE(*report) << label;
      EXPECT_EQ((*report)->files, std::vector<sfs::path>{}) << label;
      EXPECT_EQ(test::read_text(dir / "game/bin/x.dll"), "ORIGX") << label;
      EXPECT_FALSE(sfs::exists(mods)) << label;
    }
    EXPECT_FALSE(sfs::exists(dir / "staging/journal/pending.json")) << label;
    EXPECT_FALSE(sfs::exists(dir / "staging/journal/pending.json.unusable")) << label;
  }
}

// A hard-linked file is the staged file itself: an edit in its place changes both and leaves them
// one file. The size and time recorded when it was placed, and where the time moved its digest,
// still tell such an edit from a file that was only touched.
TEST_F(PortTest, AnEditOfAHardLinkedFileInItsPlaceIsFound) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* rel;
    std::function<void(const std::filesystem::path&)> change;
    bool found;
  };
  namespace fs = std::filesystem;
  auto later = [](const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5)); };
  const std::vector<Case> cases = {
      {"mods/kept.rpf", [](const fs::path&) {}, false},
      {"mods/touched.rpf", later, false},
      {"mods/longer.rpf", [](const fs::path& p) { write_text(p, "lamps=off"); }, true},
      {"mods/same-size.rpf", [&](const fs::path& p) { write_text(p, "lamps=no"); later(p); }, true},
      {"mods/saved-over.rpf", [&](const fs::path& p) {
         write_text(p.string() + ".new", "lamps=no");
         fs::rename(p.string() + ".new", p);
         later(p);
       }, true},
  };
  std::map<std::string, std::string> files;
  for (const auto& c : cases) files[c.rel] = "lamps=on";
  auto plan = plan_of(files);
  for (auto& [target, file] : plan.files) {
    platform::Sha256 hash;
    hash.update("lamps=on");
    file.sha256 = hash.finish();
  }
  ASSERT_TRUE(port->apply(plan, install, nullptr, cancel));
  for (const auto& c : cases) {
    const auto placed = dir / "game" / c.rel;
    ASSERT_TRUE(fs::equivalent(placed, dir / "staging-mods/o/m/1" / c.rel)) << c.rel;  // a hard link
    c.change(placed);
  }
  std::vector<std::string> found;
  const auto drift = port->drift(install).value();
  for (const auto& f : drift) {
    EXPECT_EQ(f.kind, core_types::DriftKind::TargetModified) << f.target.path;
    found.push_back(f.target.path);
  }
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.found) expected.push_back(c.rel);
  std::ranges::sort(expected);
  EXPECT_EQ(found, expected);
}

// The deploy check looks at the deployed files from the install's folders without following a
// link on the way: a folder of the game that whoever can write the game folder replaced with a
// link to copies of the deployed files, and files of their own, is no folder of deployed files.
// Its files are not read as the player's, neither as deployed files left as they were nor as
// files found in a folder the deploy made.
TEST_F(PortTest, TheDeployCheckFollowsNoLinkOnTheWayToTheDeployedFiles) {
  namespace fs = std::filesystem;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto plan = plan_of({{"mods/a.rpf", "lamps=on"}, {"top.rpf", "lamps=on"}});
  for (auto& [target, file] : plan.files) file.sha256 = platform::sha256("lamps=on");
  ASSERT_TRUE(port->apply(plan, install, nullptr, cancel));
  ASSERT_TRUE(port->drift(install).value().empty());
  // Copies of the deployed file's bytes, and a file of another's, where the link leads.
  const fs::path others = dir / "others/mods";
  write_text(others / "a.rpf", "lamps=on");
  fs::last_write_time(others / "a.rpf", fs::last_write_time(others / "a.rpf") + std::chrono::seconds(5));
  write_text(others / "notes.txt", "someone else's");
  fs::remove_all(dir / "game/mods");
  fs::create_directory_symlink(others, dir / "game/mods");

  const auto drift = port->drift(install).value();
  std::vector<std::string> drifted;
  for (const auto& f : drift) drifted.push_back(f.target.path);
  EXPECT_EQ(drifted, std::vector<std::string>{"mods/a.rpf"});
  const auto stray = port->unexpected_files(install).value();
  for (const auto& t : stray) ADD_FAILURE() << "unexpected " << t.path;
}

// The staged sources a plan records in core.json: each package file's folder and path, named by
// the key of the two joined, whatever folders come in turn and however the path is written; the
// generated file records none. Recording what core.json already holds changes nothing.
TEST(StagedSourcesTest, EachPackageFileIsRecordedUnderTheKeyOfItsJoinedPath) {
  const core_types::SharedPath first("/staging/owner/mod/1.0"), second("/staging/Other/Mod/2");
  struct Source {
    const char* rel;
    const core_types::SharedPath* folder;
    const char* path;
  };
  const std::vector<Source> sources = {
      {"a/1.rpf", &first, "Data/1.rpf"},
      {"a/2.rpf", &second, "data/2.RPF"},
      {"a/3.rpf", &first, "data/3.rpf"},     // the first folder again, after another
      {"a/4.rpf", &first, "sub//4.rpf"},     // an empty part: joined part by part
      {"a/5.rpf", &second, "x"},
  };
  core_types::CorePlan plan;
  for (const auto& s : sources) {
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", *s.folder, s.path};
    plan.files[*check_target("game", s.rel)] = std::move(f);
  }
  core_types::PlannedFile generated;
  generated.origin = core_types::PlanGeneratedOrigin{"native-registry", {1, 2, 3}, {}};
  plan.files[*check_target("game", "a/0-generated.json")] = std::move(generated);

  const StagedSources staged = staged_sources_of(plan);
  EXPECT_EQ(staged.size(), sources.size());
  std::vector<std::pair<std::string, std::string>> listed;
  staged.for_each([&](const core_types::SharedPath& folder, std::string_view path) {
    listed.emplace_back(folder.native(), std::string(path));
  });
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const auto& s : sources) wanted.emplace_back(s.folder->native(), s.path);
  EXPECT_EQ(listed, wanted);

  Sidecar sidecar;
  EXPECT_TRUE(record_staged_sources(sidecar, staged, {{"game", Path("/games/G")}}));
  std::map<std::string, StagedRef> expected;
  for (const auto& s : sources)
    expected[path_key(join_relative_path(s.folder->path(), s.path))] = StagedRef{*s.folder, s.path};
  EXPECT_EQ(sidecar.sources, expected);
  EXPECT_EQ(sidecar.roots.at("game").native(), "/games/G");
  EXPECT_FALSE(record_staged_sources(sidecar, staged, {{"game", Path("/games/G")}}));
  // The same path of another folder is another source; the same source of another folder replaces it.
  StagedSources moved;
  moved.add(second, "Data/1.rpf");
  moved.add(core_types::SharedPath("/staging/owner/mod/1.0/Data"), "1.rpf");
  EXPECT_TRUE(record_staged_sources(sidecar, moved, {}));
  EXPECT_EQ(sidecar.sources.size(), expected.size() + 1);
  EXPECT_EQ(sidecar.sources.at(path_key(Path("/staging/owner/mod/1.0/Data/1.rpf"))).path, "1.rpf");
}

// core.json saved with the staged sources merged into the others as it is written holds the same
// bytes as the sidecar they are recorded in: staged sources of a folder out of key order, folders
// whose keys interleave, one source staged twice (the last one stays), a staged source replacing
// one already held, and held ones before, between and after the staged ones.
TEST(StagedSourcesTest, CoreJsonSavedWithTheStagedSourcesMergedIsTheRecordedSidecarsBytes) {
  const core_types::SharedPath a("/staging/owner/mod/1.0"), b("/staging/Other/Mod/2"), a_data("/staging/owner/mod/1.0/Data");
  struct Staged {
    const core_types::SharedPath* folder;
    const char* path;
  };
  struct Case {
    const char* name;
    std::vector<Staged> held;
    std::vector<Staged> staged;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"none held", {}, {{&a, "a.rpf"}, {&a, "b.rpf"}, {&b, "c.rpf"}}},
      {"none staged", {{&a, "a.rpf"}, {&b, "z"}}, {}},
      {"a folder out of key order", {}, {{&a, "m.rpf"}, {&a, "B.rpf"}, {&a, "z/1"}, {&a, "a/2"}, {&a, "c"}}},
      {"interleaving folders", {}, {{&a, "1"}, {&b, "1"}, {&a, "3"}, {&b, "2"}, {&a, "2"}, {&b, "0"}}},
      {"staged twice, the last stays", {}, {{&a, "Data/1.rpf"}, {&a_data, "1.rpf"}, {&b, "x"}, {&a, "DATA/1.RPF"}}},
      {"the same again in one folder", {}, {{&a, "x/y"}, {&a, "X/Y"}, {&a, "x/z"}}},
      {"held before, between, after and replaced",
       {{&a, "0"}, {&b, "5"}, {&a_data, "1.rpf"}, {&b, "zz"}, {&a, "sub//4.rpf"}},
       {{&a, "Data/1.rpf"}, {&a, "2"}, {&b, "6"}, {&b, "5"}, {&a, "sub//4.rpf"}}},
  };
  const std::map<std::string, Path> roots = {{"game", Path("/games/G")}, {"mods", Path("/games/G/mods")}};
  const std::shared_ptr<Fs> shared_fs = linux_fs();
  Fs& fs = *shared_fs;
  for (const Case& c : cases) {
    test::TempDir dir;
    Sidecar held;
    held.profile = "profile-1";
    held.roots = {{"game", Path("/games/Old")}};
    for (const Staged& s : c.held)
      held.sources[path_key(join_relative_path(s.folder->path(), s.path))] = StagedRef{*s.folder, s.path};
    StagedSources staged;
    for (const Staged& s : c.staged) staged.add(*s.folder, s.path);

    Sidecar recorded = held;
    record_staged_sources(recorded, staged, roots);
    ASSERT_TRUE(save_sidecar(fs, dir / "recorded", recorded)) << c.name;
    Sidecar head;
    head.profile = held.profile;
    head.roots = held.roots;
    record_staged_sources(head, StagedSources{}, roots);
    ASSERT_TRUE(save_sidecar_with_staged(fs, dir / "merged", head.profile, head.roots, held.sources, staged)) << c.name;

    const std::string want = test::read_text(journal_dir_of(dir / "recorded") / "core.json");
    EXPECT_EQ(test::read_text(journal_dir_of(dir / "merged") / "core.json"), want) << c.name;
    auto decoded = decode_sidecar(want);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->sources, recorded.sources) << c.name;

    // Saved after the run with only the sources still in use: those of every other source held or
    // staged (a source named in another letter case among them), and a file whose source is none.
    Journal journal;
    std::size_t n = 0;
    const auto add_file = [&](const Path& source) {
      DeployedFile f;
      f.source = source;
      journal.files["game:/f" + std::to_string(n++)] = f;
    };
    bool take = false;
    for (const auto* list : {&c.held, &c.staged})
      for (const Staged& s : *list)
        if ((take = !take)) add_file(join_relative_path(s.folder->path(), s.path));
    add_file(Path("/elsewhere/none.rpf"));
    Sidecar pruned = recorded;
    prune_sidecar_sources(pruned, journal);
    ASSERT_TRUE(save_sidecar(fs, dir / "pruned", pruned)) << c.name;
    auto written = save_sidecar_in_use(fs, dir / "in_use", head.profile, head.roots, held.sources, staged, journal);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(*written, pruned.sources.size()) << c.name;
    EXPECT_EQ(test::read_text(journal_dir_of(dir / "in_use") / "core.json"),
              test::read_text(journal_dir_of(dir / "pruned") / "core.json"))
        << c.name;
  }
}

TEST(CoreErrorMappingTest, Kinds) {
  // Only a denied access is permission denied; a read-only file system, a busy file and the rest
  // make the deploy fail, each with the whole sentence.
  struct Case {
    int err;
    core_types::ErrorCode code;
  };
  for (const Case& c : {Case{EACCES, core_types::ErrorCode::PermissionDenied},
                        Case{EPERM, core_types::ErrorCode::PermissionDenied},
                        Case{EROFS, core_types::ErrorCode::DeployFailed},
                        Case{EBUSY, core_types::ErrorCode::DeployFailed}}) {
    const DeployError e = DeployError::io("/g/a", "copy file", IoError::from_errno(c.err));
    const core_types::ErrorPayload payload = e.to_core_error().to_payload();
    EXPECT_EQ(payload.code, c.code) << c.err;
    EXPECT_TRUE(payload.message.ends_with(e.to_text())) << payload.message;
  }
  auto missing = DeployError::game_folder_missing("/games/G").to_core_error();
  ASSERT_TRUE(missing.is<core_types::error_kind::GameNotFound>());
  EXPECT_EQ(missing.get_if<core_types::error_kind::GameNotFound>()->message, "/games/G");
  EXPECT_TRUE(DeployError::cancelled().to_core_error().is<core_types::error_kind::Cancelled>());
  EXPECT_TRUE(DeployError::game_running().to_core_error().is<core_types::error_kind::GameRunning>());
  EXPECT_TRUE(DeployError::another_instance().to_core_error().is<core_types::error_kind::Conflict>());
  EXPECT_EQ(DeployError::unknown_root("x").to_issue().kind, core_types::IssueCode::RootUndefined);
  EXPECT_EQ(DeployError::stale_plan().to_issue().kind, core_types::IssueCode::JournalMismatch);
}

// Entries whose relative path breaks the package path rules are left out of the deployed state,
// also where earlier entries of the same folder passed and where the folder itself breaks them.
TEST(DeployedStateTest, EntriesBreakingThePathRulesAreLeftOut) {
  const std::string long_name(240, 'n');
  Journal j;
  j.install_id = "inst";
  j.game_root = "/g";
  for (const std::string& rel : std::vector<std::string>{"bad./x.rpf", "bad./y.rpf", "data/a.rpf", "data/b.", "data/c:d", "data/e.rpf",
                                "data/f ", "data/" + long_name, "data/sub/g.rpf"}) {
    DeployedFile f;
    f.root = "game";
    f.rel = rel;
    f.target = "/g/" + rel;
    f.source = "/s/" + rel;
    f.mod_ref = "owner/mod";
    f.version_id = "v";
    j.files[target_key("game", rel)] = f;
  }
  platform::LogCapture logs;
  auto st = to_deployed_state(*linux_fs(), "inst", "/st", j, Sidecar{});
  std::vector<std::string> kept;
  for (const auto& [t, e] : st.files) kept.push_back(t.path);
  EXPECT_EQ(kept, (std::vector<std::string>{"data/a.rpf", "data/e.rpf", "data/sub/g.rpf"}));
  EXPECT_TRUE(logs.has_message("journal entry the core can't represent; skipped"));
}

// A digest in the journal stands for its content in either case, but a generated file's record
// must hold it as the engine writes it: in upper case, the generated entry is skipped while a
// package file's entry keeps its digest; a text that is no digest leaves the entry without one.
TEST(DeployedStateTest, DigestsOfEitherCaseAndGeneratedFilesWrittenOnlyInLowerCase) {
  const std::vector<std::uint8_t> bytes = {104, 105};
  const std::string hex = platform::hex_encode(platform::sha256(std::string_view("hi")));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto generated = [&](const std::string& sha) {
    DeployedFile f;
    f.root = "game";
    f.rel = std::string(kNativeRegistryRel);
    f.target = "/g/" + f.rel;
    f.source = "/st/generated/x/native-plugins.json";
    f.method = DeployMethod::Copy;
    f.size = bytes.size();
    f.sha256 = FileDigest::from_text(sha);
    f.requested = DeployMethod::Copy;
    f.generated = GeneratedFile{std::string(kNativeRegistryKey), bytes};
    return f;
  };
  auto package = [&](const std::string& rel, const std::string& sha) {
    DeployedFile f;
    f.root = "game";
    f.rel = rel;
    f.target = "/g/" + rel;
    f.source = "/s/" + rel;
    f.size = 2;
    f.sha256 = FileDigest::from_text(sha);
    f.mod_ref = "owner/mod";
    f.version_id = "v";
    return f;
  };
  const Digest digest = *core_types::parse_sha256_hex(hex);
  const struct {
    const char* name;
    DeployedFile entry;
    bool kept;
    std::optional<Digest> sha256;
  } cases[] = {
      {"generated, lower case", generated(hex), true, digest},
      {"generated, upper case", generated(upper), false, std::nullopt},
      {"package file, upper case", package("data/a.rpf", upper), true, digest},
      {"package file, no digest", package("data/b.rpf", "not a digest"), true, std::nullopt},
  };
  for (const auto& c : cases) {
    Journal j;
    j.install_id = "inst";
    j.game_root = "/g";
    j.files[target_key(c.entry.root, c.entry.rel)] = c.entry;
    auto st = to_deployed_state(*linux_fs(), "inst", "/st", j, Sidecar{});
    ASSERT_EQ(st.files.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_EQ(st.files.begin()->second.sha256, c.sha256) << c.name;
    }
  }
}

// undeployed.json: written with a journal that has files, left as it is for one without, removed
// when asked (also when it is not there); a write that can't replace it is only logged, and its
// temporary file stays with the journal's bytes.
TEST(UndeployedJournalTest, WrittenLeftRemovedOrLogged) {
  namespace sfs = std::filesystem;
  TempDir dir;
  Fs& fs = *linux_fs();
  const Path staging = dir / "staging";
  const sfs::path file = dir / "staging/journal/undeployed.json";
  Journal j = test::fresh_journal();
  DeployedFile f;
  f.root = "game";
  f.rel = "a.rpf";
  f.target = "/g/a.rpf";
  f.source = "/s/a.rpf";
  f.mod_ref = "o/m";
  f.version_id = "v";
  j.files["game:/a.rpf"] = f;
  const std::string bytes = test::journal_text(j).value();

  EXPECT_TRUE(write_undeployed_journal(fs, staging, j, false));
  EXPECT_EQ(test::read_text(file), bytes);
  EXPECT_FALSE(write_undeployed_journal(fs, staging, test::fresh_journal(), false));
  EXPECT_EQ(test::read_text(file), bytes);
  EXPECT_FALSE(write_undeployed_journal(fs, staging, j, true));
  EXPECT_FALSE(sfs::exists(file));
  EXPECT_FALSE(write_undeployed_journal(fs, staging, j, true));

  sfs::create_directories(file / "child");
  platform::LogCapture log;
  EXPECT_FALSE(write_undeployed_journal(fs, staging, j, false));
  EXPECT_TRUE(log.has_message("could not record the undeployed journal"));
  EXPECT_EQ(test::read_text(dir / "staging/journal/undeployed.json.tmp"), bytes);
}

// The walk over a journal's entries in key order: a root is named by its first entry whose target
// is longer than its rel, and the entries after it under the same root's keys change nothing.
TEST(RootsFromJournalTest, RootsOfTargetKeysComeFromTheirFirstUsableEntry) {
  struct Entry {
    const char* root;
    const char* rel;
    const char* target;
  };
  const Entry entries[] = {
      {"game", "a.txt", "a.txt"},                               // exactly its rel: names nothing
      {"game", "b/c.txt", "/games/G/b/c.txt"},                  // names game
      {"game", "d.txt", "/elsewhere/d.txt"},                    // later entry of a named root
      {"launcher", "m/x.asi", "/x.asi"},                        // fewer components than its rel
      {"launcher", "y.asi", "/games/G/launcher/y.asi"},         // names launcher
      {"mods", "z.rpf", "/games/G/mods/z.rpf"},                 // names mods
      {"plugins", "p.dll", "p.dll"},                            // never named
      {"documents", "cfg.ini", "/cfg.ini"},                     // a folder right below the top
  };
  Journal j;
  for (const auto& e : entries) {
    DeployedFile f;
    f.root = e.root;
    f.rel = e.rel;
    f.target = e.target;
    j.files[target_key(e.root, e.rel)] = f;
  }
  std::map<std::string, Path> expected{
      {"documents", "/"}, {"game", "/games/G"}, {"launcher", "/games/G/launcher"}, {"mods", "/games/G/mods"}};
  EXPECT_EQ(roots_from_journal(j), expected);
}

TEST(SidecarTest, LoadSaveAndPrune) {
  TempDir dir;
  Fs& fs = *linux_fs();
  EXPECT_EQ(*load_sidecar(fs, dir.path()), Sidecar{});
  platform::LogCapture logs;
  write_text(dir / "journal/core.json", "{");
  EXPECT_EQ(*load_sidecar(fs, dir.path()), Sidecar{});
  EXPECT_TRUE(logs.has_message("core.json is unreadable; using defaults"));
  Sidecar s;
  s.sources["/staging/mods/a.dll"] = StagedRef{"/staging/mods", "a.dll"};
  s.sources["/staging/mods/b.dll"] = StagedRef{"/staging/mods", "b.dll"};
  ASSERT_TRUE(save_sidecar(fs, dir.path(), s));
  EXPECT_EQ(*load_sidecar(fs, dir.path()), s);
  Journal j;
  DeployedFile f;
  f.source = "/Staging/Mods/A.DLL";
  j.files["k"] = f;
  prune_sidecar_sources(s, j);
  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_TRUE(s.sources.contains("/staging/mods/a.dll"));
}

// core.json is saved by writing its temporary file and renaming it over the old one, and nothing
// else: no flush of its folder, so a file system whose folder flushes fail still saves it.
TEST(SidecarTest, SavingIsAWriteAndARenameWithoutAFolderFlush) {
  TempDir dir;
  write_text(dir / "journal/core.json", R"({"profile": "old"})");
  FaultFs faulty(linux_fs());
  std::vector<FsCall> changes;
  faulty.set_injector([&](std::uint64_t, FsCall call, const Path&) -> std::optional<IoError> {
    if (is_mutating(call) || call == FsCall::WriteFile || call == FsCall::FsyncDir) changes.push_back(call);
    if (call == FsCall::FsyncDir) return IoError::from_errno(EIO);
    return std::nullopt;
  });
  Sidecar s;
  s.profile = "new";
  s.sources["/staging/mods/a.dll"] = StagedRef{"/staging/mods", "a.dll"};
  auto saved = save_sidecar(faulty, dir.path(), s);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(changes, (std::vector<FsCall>{FsCall::WriteFile, FsCall::Rename}));
  EXPECT_FALSE(std::filesystem::exists(dir / "journal/core.json.tmp"));
  EXPECT_EQ(*load_sidecar(*linux_fs(), dir.path()), s);
}

// Pruning keeps exactly the sources some journal file still names, in whatever order the journal
// names them, letter case and separators aside.
TEST(SidecarTest, PruningKeepsExactlyTheSourcesTheJournalNames) {
  const std::vector<std::string> all = {"/s/a", "/s/b", "/s/c", "/s/d", "/s/e", "/s/f"};
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {}},
      {{"/s/F", "/s/b", "/s/d"}, {"/s/b", "/s/d", "/s/f"}},
      {{"/s/e", "/s/e", "/S\\A"}, {"/s/a", "/s/e"}},
      {{"/s/z", "/s/f", "/s/e", "/s/d", "/s/c", "/s/b", "/s/a"}, all},
  };
  for (const auto& [sources, kept] : cases) {
    Sidecar s;
    for (const auto& k : all) s.sources[k] = StagedRef{"/s", k.substr(3)};
    Journal j;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      DeployedFile f;
      f.source = sources[i];
      j.files[fmt::format("game:/k{}", i)] = f;
    }
    const auto in_use = sources_in_use(s.sources, j);
    prune_sidecar_sources(s, j);
    std::vector<std::string> left;
    for (const auto& [k, ref] : s.sources) left.push_back(k);
    EXPECT_EQ(left, kept) << sources.size();
    EXPECT_EQ(in_use, s.sources) << sources.size() << ": the sources in use are what pruning leaves";
  }
}

// Each staged source is recorded under the key its journal entry's source is later looked up by,
// whatever the path's letters and separators; recording the same plan again changes nothing.
TEST(SidecarTest, StagedSourcesAreRecordedUnderTheirJournalSourceKey) {
  const std::vector<std::pair<Path, std::string>> sources = {
      {"/Staging/V1", "Data/A.DLL"}, {"/staging/v1/", "data/b.dll"}, {"/staging/Ä", "Ö/c.dll"},
      {"/staging/v2", "data//d.dll"}, {"/staging/v2", "back\\slash.dll"}};
  core_types::CorePlan plan;
  int n = 0;
  for (const auto& [folder, path] : sources) {
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", "mod"}, "v1", folder.std_path(), path};
    plan.files[*check_target("game", fmt::format("f{}.dll", n++))] = std::move(f);
  }
  const std::map<std::string, Path> roots{{"game", "/games/G"}};
  Sidecar s;
  ASSERT_TRUE(record_staged_sources(s, plan, roots));
  ASSERT_EQ(s.sources.size(), sources.size());
  Journal j;
  for (const auto& [folder, path] : sources) {
    const auto it = s.sources.find(path_key(join_relative_path(folder, path)));
    ASSERT_NE(it, s.sources.end()) << path;
    EXPECT_EQ(it->second, (StagedRef{folder.std_path(), path}));
    DeployedFile f;
    f.source = join_relative_path(folder, path);
    j.files[path] = f;
  }
  EXPECT_EQ(s.roots, roots);
  EXPECT_FALSE(record_staged_sources(s, plan, roots));
  // A journal that deploys every source keeps them all; one that deploys none keeps none.
  prune_sidecar_sources(s, j);
  EXPECT_EQ(s.sources.size(), sources.size());
  std::get<core_types::PlanPackageOrigin>(plan.files.begin()->second.origin).staging_folder = "/elsewhere";
  EXPECT_TRUE(record_staged_sources(s, plan, roots));
  prune_sidecar_sources(s, Journal{});
  EXPECT_TRUE(s.sources.empty());
}

}  // namespace
}  // namespace qv::deploy
