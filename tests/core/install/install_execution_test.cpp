// Plan execution: written packages handed out by a fake download queue, staged by the real
// archive port into a real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "install_fixture.hpp"

namespace qv::core::test {
namespace {

class PlanExecution : public InstallTest {
 protected:
  // Plans the graph and executes the plan.
  CoreResult<std::vector<StoredVersion>> run(bool consent = false, std::shared_ptr<CancelFlag> cancel = nullptr,
                                             const CodeGate* gate = nullptr) {
    auto service = install_service();
    auto made = service.plan_install("i1", api->graph.plan.front().ref, std::nullopt);
    if (!made) return std::unexpected(made.error());
    plan_id = made->plan_id;
    return execute_install_plan(service, plan_id, consent, progress.sink(), gate, std::move(cancel));
  }

  // Two new versions A and B on offer.
  void offer_two() {
    auto a = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
    auto b = write_pkg("ab/beta", "2.0.0", {{"data/b.txt", "beta"}});
    api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a), resolved("ab/beta", "2.0.0", "v-b", b, InstallReason::Dependency)};
    offer(api->graph.plan[0], a);
    offer(api->graph.plan[1], b);
  }

  std::vector<std::string> ids(const std::vector<StoredVersion>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
  }

  RecordedProgress progress;
  std::string plan_id;
};

TEST_F(PlanExecution, InstallsEachNewVersionWithProgressAndAdoptsThem) {
  offer_two();
  auto done = run();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(progress.lines, (std::vector<std::string>{"0/6 Downloading Mod ab/alpha 1.0.0", "1/6 Verifying Mod ab/alpha",
                                                      "2/6 Installing Mod ab/alpha", "3/6 ",
                                                      "3/6 Downloading Mod ab/beta 2.0.0", "4/6 Verifying Mod ab/beta",
                                                      "5/6 Installing Mod ab/beta", "6/6 "}));
  EXPECT_EQ(ids(*done), (std::vector<std::string>{"v-a", "v-b"}));
  const auto a = repo->get_version("i1", "v-a").value().value();
  EXPECT_EQ(a.staging_path, stored_install().staging_root / "staging/ab/alpha/1.0.0");
  EXPECT_EQ(folder_files(a.staging_path), (std::vector<std::string>{"data/a.txt=alpha", "quorvel.json=" +
                                                                                             package_manifest_text("ab/alpha", "1.0.0")}));
  EXPECT_EQ(a.package_sha256, api->graph.plan[0].sha256);
  EXPECT_EQ(repo->find_mod("i1", ref("ab/alpha")).value()->source, ModSource::Platform);
  // The queue was asked for both files into the install's downloads folder.
  ASSERT_EQ(downloads->enqueued.size(), 2u);
  EXPECT_EQ(downloads->enqueued[1].folder, stored_install().staging_root / "downloads");
  EXPECT_EQ(downloads->enqueued[1].version_id, "v-b");
  // The active profile gained both mods; the dependency is enabled.
  auto p = stored_profile("p1");
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[1], entry_of("ab/beta", "v-b"));
  EXPECT_EQ(std::count(events->events.begin(), events->events.end(), CoreEvent{DownloadsChanged{}}), 2);
  EXPECT_EQ(events->events.back(), (CoreEvent{ModsChanged{"i1", {ref("ab/alpha"), ref("ab/beta")}}}));

  // The plan is gone once taken.
  auto service = install_service();
  auto again = execute_install_plan(service, plan_id, false, {}, nullptr, nullptr);
  EXPECT_EQ(again.error().message(), fmt::format("Install plan `{}` was not found.", plan_id));
}

TEST_F(PlanExecution, TwoInstallsOfTheSameVersionAtOnceBothSucceed) {
  // Enough files that the two stagings overlap.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 400; ++i) files.emplace_back(fmt::format("data/f{:03}.txt", i), std::string(2048, 'a' + i % 26));
  auto pkg = write_pkg("ab/alpha", "1.0.0", files);
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", pkg)};
  offer(api->graph.plan[0], pkg);
  auto service = install_service();
  auto first = service.plan_install("i1", ref("ab/alpha"), std::nullopt);
  auto second = service.plan_install("i1", ref("ab/alpha"), std::nullopt);
  ASSERT_TRUE(first && second);

  std::atomic<int> ready{0};
  auto run_plan = [&](const std::string& id) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    return execute_install_plan(service, id, false, {}, nullptr, nullptr);
  };
  auto a = std::async(std::launch::async, run_plan, first->plan_id);
  auto b = std::async(std::launch::async, run_plan, second->plan_id);
  auto done_a = a.get();
  auto done_b = b.get();
  ASSERT_TRUE(done_a) << done_a.error().message();
  ASSERT_TRUE(done_b) << done_b.error().message();
  EXPECT_EQ(ids(*done_a), std::vector<std::string>{"v-a"});
  EXPECT_EQ(ids(*done_b), std::vector<std::string>{"v-a"});

  const auto version = repo->get_version("i1", "v-a").value().value();
  EXPECT_EQ(folder_files(version.staging_path).size(), 401u);
  EXPECT_EQ(repo->list_version_files("i1", "v-a").value().size(), 401u);
  // Nothing is left beside the version's folder.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(version.staging_path.parent_path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"1.0.0"});
  EXPECT_EQ(stored_profile("p1").entries, std::vector<ProfileEntry>{entry_of("ab/alpha", "v-a")});
}

TEST_F(PlanExecution, AVersionRecordedAfterPlanningIsFetchedAndStagedAsPlanned) {
  // The plan was made while the library lacked the version; it was recorded before the plan ran,
  // with no other install of it under way: the plan still fetches and stages it.
  auto pkg = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", pkg)};
  offer(api->graph.plan[0], pkg);
  auto service = install_service();
  auto made = service.plan_install("i1", ref("ab/alpha"), std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  add("ab/alpha", "v-a", "1.0.0");
  auto done = execute_install_plan(service, made->plan_id, false, progress.sink(), nullptr, nullptr);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(progress.lines, (std::vector<std::string>{"0/3 Downloading Mod ab/alpha 1.0.0", "1/3 Verifying Mod ab/alpha",
                                                      "2/3 Installing Mod ab/alpha", "3/3 "}));
  EXPECT_EQ(downloads->enqueued.size(), 1u);
  const auto version = repo->get_version("i1", "v-a").value().value();
  EXPECT_EQ(folder_files(version.staging_path),
            (std::vector<std::string>{"data/a.txt=alpha", "quorvel.json=" + package_manifest_text("ab/alpha", "1.0.0")}));
}

TEST_F(PlanExecution, AlreadyInstalledItemsComeBackInPlanOrder) {
  auto b = write_pkg("ab/two", "1.0.0");
  auto d = write_pkg("ab/four", "1.0.0");
  add("ab/one", "v1", "1.0.0");
  add("ab/three", "v3", "1.0.0");
  api->graph.plan = {listed("ab/one", "1.0.0", "v1"), resolved("ab/two", "1.0.0", "v2", b), listed("ab/three", "1.0.0", "v3"),
                     resolved("ab/four", "1.0.0", "v4", d)};
  offer(api->graph.plan[1], b);
  offer(api->graph.plan[3], d);
  auto done = run();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(ids(*done), (std::vector<std::string>{"v1", "v2", "v3", "v4"}));
  EXPECT_EQ(progress.lines.back(), "6/6 ");
}

TEST_F(PlanExecution, NothingToInstallReportsNothing) {
  add("ab/one", "v1", "1.0.0");
  api->graph.plan = {listed("ab/one", "1.0.0", "v1")};
  auto done = run();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(ids(*done), std::vector<std::string>{"v1"});
  EXPECT_TRUE(progress.lines.empty());
  EXPECT_TRUE(downloads->enqueued.empty());
}

TEST_F(PlanExecution, RefusedPlansStayStored) {
  auto a = write_pkg("ab/alpha", "1.0.0");
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a)};
  api->graph.plan[0].has_code = true;
  offer(api->graph.plan[0], a);
  auto service = install_service();
  auto made = service.plan_install("i1", ref("ab/alpha"), std::nullopt).value();
  auto refused = execute_install_plan(service, made.plan_id, false, {}, nullptr, nullptr);
  EXPECT_EQ(refused.error().message(),
            "Permission denied: this mod runs code in your game; confirm that you trust it to install it");
  EXPECT_TRUE(service.state().plans.contains(made.plan_id));
  EXPECT_TRUE(execute_install_plan(service, made.plan_id, true, {}, nullptr, nullptr));

  // A plan with an error issue fails the same way each time.
  api->graph.unsatisfiable = {{"cd/gone", "*", "missing"}};
  auto blocked = service.plan_install("i1", ref("ab/alpha"), std::nullopt).value();
  for (int n = 0; n < 2; ++n) {
    auto r = execute_install_plan(service, blocked.plan_id, true, {}, nullptr, nullptr);
    EXPECT_EQ(r.error(), CoreError::dependency_unsatisfied("cd/gone (*): missing", {"cd/gone (*): missing"}));
  }
}

TEST_F(PlanExecution, AForeignTicketDigestFailsBeforeAnythingIsQueued) {
  auto a = write_pkg("ab/alpha", "1.0.0");
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a)};
  offer(api->graph.plan[0], a);
  api->tickets["v-a"].sha256[0] ^= 0xff;
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error_kind::HashMismatch>());
  EXPECT_EQ(r.error().get_if<error_kind::HashMismatch>()->expected, digest_hex(a.sha256));
  EXPECT_EQ(r.error().get_if<error_kind::HashMismatch>()->file, "ab-alpha-1.0.0.qorv");
  EXPECT_TRUE(downloads->enqueued.empty());
}

// The flag is read before each version, by the download wait and by the staging: a cancel made
// once a version's download was announced still asks for its ticket and queues the download,
// which the download wait then cancels.
TEST_F(PlanExecution, ACancelAfterTheDownloadWasAnnouncedEndsAtTheDownloadWait) {
  offer_two();
  auto cancel = std::make_shared<CancelFlag>(false);
  auto service = install_service();
  auto made = service.plan_install("i1", api->graph.plan.front().ref, std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  const ProgressSink sink([&](std::uint64_t, std::uint64_t, std::string_view message) {
    if (message.starts_with("Downloading")) cancel->store(true);
  });
  auto r = execute_install_plan(service, made->plan_id, false, sink, nullptr, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The operation was cancelled.");
  EXPECT_EQ(api->ticket_requests, std::vector<std::string>{"v-a"});
  ASSERT_EQ(downloads->enqueued.size(), 1u);
  EXPECT_EQ(downloads->enqueued[0].version_id, "v-a");
  EXPECT_EQ(downloads->cancelled, std::vector<std::string>{"d1"});
  EXPECT_FALSE(repo->get_version("i1", "v-a").value());
}

TEST_F(PlanExecution, CancelDuringTheSecondDownloadKeepsTheFirst) {
  offer_two();
  auto cancel = std::make_shared<CancelFlag>(false);
  downloads->on_wait = [&](const DownloadRequest& r) {
    if (r.version_id == "v-b") cancel->store(true);
  };
  auto r = run(false, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The operation was cancelled.");
  EXPECT_EQ(downloads->cancelled, std::vector<std::string>{"d2"});
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_FALSE(repo->get_version("i1", "v-b").value());
  // The profile followed the version that was installed.
  EXPECT_EQ(stored_profile("p1").entries, std::vector<ProfileEntry>{entry_of("ab/alpha", "v-a")});
}

TEST_F(PlanExecution, ASetPlanLeavesProfilesAlone) {
  offer_two();
  auto service = install_service();
  auto made = service.plan_install_set("i1", {ModRequirement{ref("ab/alpha")}}).value();
  auto done = execute_install_plan(service, made.plan_id, false, {}, nullptr, nullptr);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(stored_profile("p1").entries.empty());
  EXPECT_EQ(version_ids("i1", "ab/beta"), std::vector<std::string>{"v-b"});
}

TEST_F(PlanExecution, ThePackageMustHoldThePlannedVersion) {
  auto wrong = write_pkg("ab/alpha", "1.2.0");
  api->graph.plan = {resolved("ab/alpha", "1.2.1", "v-a", wrong)};
  offer(api->graph.plan[0], wrong);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Invalid package: the package contains ab/alpha 1.2.0, but ab/alpha 1.2.1 was requested");
  EXPECT_FALSE(fs::exists(stored_install().staging_root / "staging"));
}

TEST_F(PlanExecution, ACodeGateRefusesChangedCodeFiles) {
  auto a = write_pkg("ab/alpha", "1.0.0",
                     {{"data/One.asi", "1"}, {"data/two.dll", "2"}, {"data/three.lua", "3"}, {"data/keep.asi", "k"}},
                     package_manifest_text("ab/alpha", "1.0.0"));
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a)};
  offer(api->graph.plan[0], a);
  CodeGate gate;
  gate[ref("ab/alpha")]["data/keep.asi"] = digest_hex(platform::sha256(std::string("k")));
  auto r = run(true, nullptr, &gate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Permission denied: ab/alpha 1.0.0 adds or changes code that runs in your game (data/one.asi and 2 more "
            "file(s)). Review the update and confirm that you trust it.");
  EXPECT_FALSE(fs::exists(stored_install().staging_root / "staging/ab/alpha/1.0.0"));
  EXPECT_FALSE(repo->get_version("i1", "v-a").value());
}

TEST_F(PlanExecution, ACodeGateRefusesAFileInstalledUnderACodeName) {
  const std::string manifest_text = fmt::format(
      R"({{"schemaVersion":1,"id":"ab/alpha","name":"Mod ab/alpha","version":"1.0.0","summary":"A test mod.",)"
      R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
      R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/a.txt","to":"mods:/a.txt"}},)"
      R"({{"from":"data/shader.bin","to":"plugins:/shader.asi"}}]}})");
  auto a = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "a"}, {"data/shader.bin", "MZ"}}, manifest_text);
  api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a)};
  offer(api->graph.plan[0], a);
  CodeGate gate;
  gate[ref("ab/alpha")];
  auto r = run(true, nullptr, &gate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Permission denied: ab/alpha 1.0.0 adds or changes code that runs in your game (data/shader.bin). Review "
            "the update and confirm that you trust it.");
  EXPECT_FALSE(repo->get_version("i1", "v-a").value());
}

// The web service said no planned version runs code, so nobody was asked; what the package holds
// is what counts. A code file (by its own name or the name a rule gives it) or a kind that runs code
// is refused without consent and installed with it.
TEST_F(PlanExecution, APackageThatRunsCodeAgainstThePlansWordNeedsConsent) {
  const auto manifest_with = [](std::string_view reference, std::string_view kind, std::string_view install) {
    return fmt::format(
        R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"1.0.0","summary":"A test mod.",)"
        R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"{}","categories":["visuals"],)"
        R"("game":{{"id":"gta6","builds":"*"}},"install":{}}})",
        reference, reference, kind, install);
  };
  struct Case {
    std::string reference;
    std::vector<std::pair<std::string, std::string>> files;
    std::string kind;
    std::string install;  // the install rules, and what follows them in the manifest
    bool runs_code;
  };
  const std::vector<Case> cases = {
      {"ab/dll", {{"data/tool.dll", "MZ"}}, "asset-pack", R"([{"from":"data/","to":"mods:/"}])", true},
      {"ab/renamed",
       {{"data/a.txt", "a"}, {"data/shader.bin", "MZ"}},
       "asset-pack",
       R"([{"from":"data/a.txt","to":"mods:/a.txt"},{"from":"data/shader.bin","to":"plugins:/shader.asi"}])",
       true},
      {"ab/script",
       {{"data/a.txt", "a"}},
       "script",
       R"([{"from":"data/","to":"mods:/"}],"dependencies":[{"id":"loader:script-hook","version":"*"}])",
       true},
      {"ab/plain", {{"data/a.txt", "a"}}, "asset-pack", R"([{"from":"data/","to":"mods:/"}])", false},
  };
  for (const Case& c : cases) {
    for (const bool consent : {false, true}) {
      // A mod of its own per row: each row installs into the same library.
      const std::string reference = consent ? c.reference + "-trusted" : c.reference;
      SCOPED_TRACE(reference);
      const std::string version_id = "v-" + reference.substr(3);
      auto pkg = write_pkg(reference, "1.0.0", c.files, manifest_with(reference, c.kind, c.install));
      api->graph.plan = {resolved(reference, "1.0.0", version_id, pkg)};
      offer(api->graph.plan[0], pkg);
      auto r = run(consent);
      const bool refused = c.runs_code && !consent;
      ASSERT_EQ(r.has_value(), !refused) << (r ? std::string() : r.error().message());
      EXPECT_EQ(repo->get_version("i1", version_id).value().has_value(), !refused);
      if (refused) {
        EXPECT_EQ(r.error().message(),
                  "Permission denied: this mod runs code in your game; confirm that you trust it to install it");
        EXPECT_FALSE(fs::exists(stored_install().staging_root / "staging" / reference / "1.0.0"));
      }
    }
  }
}

TEST(CodeFiles, IndexAndChanges) {
  const Digest one = platform::sha256(std::string("1"));
  const Digest two = platform::sha256(std::string("2"));
  const manifest::Manifest no_rules;
  auto index = code_file_index({{"Bin/Tool.DLL", 1, one}, {"readme.txt", 1, one}, {"x.lua", 1, std::nullopt}, {".asi", 1, one}},
                               no_rules);
  EXPECT_EQ(index, (CodeFileIndex{{"bin/tool.dll", digest_hex(one)}, {"x.lua", std::nullopt}}));
  CodeFileIndex old{{"bin/tool.dll", digest_hex(one)}, {"x.lua", digest_hex(two)}};
  // A file without a digest always counts as changed; the same digest passes.
  EXPECT_EQ(changed_code_files(index, old), std::vector<std::string>{"x.lua"});
  EXPECT_EQ(changed_code_files(code_file_index({{"bin/tool.dll", 1, two}}, no_rules), old),
            std::vector<std::string>{"bin/tool.dll"});
  EXPECT_TRUE(changed_code_files(code_file_index({{"BIN/tool.dll", 1, one}}, no_rules), old).empty());
}

// A file is code by the name a file rule installs it under, in any rule of the manifest.
TEST(CodeFiles, AFileRuleThatRenamesToCodeMakesTheFileCode) {
  const Digest one = platform::sha256(std::string("1"));
  auto rule = [](std::string from, std::string to) {
    auto target = manifest::parse_install_target(to);
    EXPECT_TRUE(target) << to;
    manifest::InstallRule r;
    r.from = manifest::parse_rule_source(from).value();
    r.to = *target;
    return r;
  };
  struct Case {
    manifest::InstallRule rule;
    bool top_level;  // else the rule of a toggle
    bool code;
  };
  const std::vector<Case> cases = {
      {rule("data/Shader.bin", "plugins:/shader.asi"), true, true},
      {rule("data/shader.bin", "scripts:/menu.LUA"), true, true},
      {rule("data/shader.bin", "game:/version.dll"), false, true},
      {rule("data/shader.bin", "mods:/shader.dat"), true, false},
      // A folder target keeps the file's own name.
      {rule("data/shader.bin", "plugins:/x.asi/"), true, false},
      {rule("data/", "plugins:/x.asi"), true, false},
  };
  for (const auto& c : cases) {
    manifest::Manifest m;
    if (c.top_level) {
      m.install = {c.rule};
    } else {
      m.options.push_back(manifest::ModOption{"extra", "Extra", std::nullopt, manifest::ModOption::Toggle{false, {c.rule}}});
    }
    const CodeFileIndex expected =
        c.code ? CodeFileIndex{{"data/shader.bin", digest_hex(one)}} : CodeFileIndex{};
    EXPECT_EQ(code_file_index({{"data/shader.bin", 1, one}, {"data/readme.txt", 1, one}}, m), expected)
        << c.rule.from.to_string() << " -> " << c.rule.to->to_string();
  }
}

}  // namespace
}  // namespace qv::core::test
