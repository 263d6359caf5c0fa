#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "deploy_fixture.hpp"
#include "qv/core/deploy/deploy_planner.hpp"
#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core::test {
namespace {

// Enabled versions of one profile, held in memory, each with its files and option values.
struct Views {
  std::list<StoredVersion> versions;
  std::list<std::vector<StoredVersionFile>> files;
  std::list<manifest::OptionValues> options;
  std::vector<VersionView> views;

  void add(std::string_view reference, std::vector<std::string> paths,
           std::string_view install = R"([{"from":"data/","to":"game:/Data/"}])", manifest::OptionValues values = {}) {
    auto& v = versions.emplace_back();
    v.id = fmt::format("v-{}", versions.size());
    v.mod_ref = ref(reference);
    v.version = *platform::Version::parse("1.0.0");
    v.manifest = package_manifest(reference, "1.0.0", "asset-pack", install);
    v.staging_path = "/staging/" + v.id;
    auto& f = files.emplace_back();
    for (const auto& p : paths) f.push_back(StoredVersionFile{p, p.size(), std::nullopt});
    views.push_back(VersionView{&v, &f, &options.emplace_back(std::move(values)), nullptr, nullptr});
  }
};

std::vector<std::string> winners_and_losers(const CollectedFiles& c) {
  std::vector<std::string> out;
  for (const auto& conflict : c.conflicts) {
    std::string line = fmt::format("{} won by {}, lost by", conflict.target.to_string(), conflict.winner);
    for (const auto& l : conflict.losers) line += " " + l.to_string();
    out.push_back(line);
  }
  return out;
}

TEST(ModFileCollection, TheLaterModWinsATargetMetInAnyLetterCase) {
  Views v;
  v.add("acme/aa", {"data/x.dll"});
  v.add("acme/bb", {"data/X.DLL", "data/only-b.txt"});
  auto c = collect_mod_files(v.views);
  EXPECT_EQ(winners_and_losers(c), std::vector<std::string>{"game:/Data/x.dll won by acme/bb, lost by acme/aa"});
  ASSERT_EQ(c.planned.size(), 2u);
  const auto& [target, file] = *c.planned.find(make_deploy_target(TargetRoot::Game, "DATA/X.dll"));
  EXPECT_EQ(target.path, "Data/x.dll");  // the spelling of the first placement
  EXPECT_EQ(file_origin_text(planned_file_origin(file)), "acme/bb@v-2:data/X.DLL");
  EXPECT_EQ(std::get<PlanPackageOrigin>(file.origin).version_id(), "v-2");
  EXPECT_TRUE(c.issues.empty());
  const auto counts = conflict_counts(c.conflicts);
  EXPECT_EQ(counts.at(ref("acme/bb")), (ConflictCounts{1, 0}));
  EXPECT_EQ(counts.at(ref("acme/aa")), (ConflictCounts{0, 1}));

  Views three;
  three.add("acme/cc", {"data/x.dll"});
  three.add("acme/aa", {"data/x.dll"});
  three.add("acme/bb", {"data/x.dll"});
  EXPECT_EQ(winners_and_losers(collect_mod_files(three.views)),
            std::vector<std::string>{"game:/Data/x.dll won by acme/bb, lost by acme/cc acme/aa"});
  EXPECT_TRUE(collect_mod_files({}).planned.empty());
}

// Each mod's targets fall before, between, after and onto those the mods before it placed, in
// and out of order, and in another letter case: every target is planned once, won by the last
// mod to place it, under the spelling of the first.
TEST(ModFileCollection, TargetsMetInAnyOrderArePlannedOnceAndWonByTheLastMod) {
  struct Mod {
    std::string_view reference;
    std::vector<std::string> paths;
  };
  const std::vector<Mod> mods = {
      {"acme/aa", {"data/b.txt", "data/d.txt", "data/f.txt"}},
      {"acme/bb", {"data/a.txt", "data/d.txt", "data/e.txt", "data/g.txt"}},
      {"acme/cc", {"data/g.txt", "data/c.txt", "data/A.txt"}},
      {"acme/dd", {"data/h.txt"}},
      {"acme/ee", {"data/d.txt", "data/0.txt"}},
  };
  struct Case {
    std::string name;
    std::vector<std::size_t> order;
    std::vector<std::string> planned;
    std::vector<std::string> conflicts;
  };
  const std::vector<Case> cases = {
      {"in the listed order",
       {0, 1, 2, 3, 4},
       {"Data/0.txt from acme/ee@v-5:data/0.txt", "Data/a.txt from acme/cc@v-3:data/A.txt",
        "Data/b.txt from acme/aa@v-1:data/b.txt", "Data/c.txt from acme/cc@v-3:data/c.txt",
        "Data/d.txt from acme/ee@v-5:data/d.txt", "Data/e.txt from acme/bb@v-2:data/e.txt",
        "Data/f.txt from acme/aa@v-1:data/f.txt", "Data/g.txt from acme/cc@v-3:data/g.txt",
        "Data/h.txt from acme/dd@v-4:data/h.txt"},
       {"game:/Data/a.txt won by acme/cc, lost by acme/bb", "game:/Data/d.txt won by acme/ee, lost by acme/aa acme/bb",
        "game:/Data/g.txt won by acme/cc, lost by acme/bb"}},
      {"in the reverse order",
       {4, 3, 2, 1, 0},
       {"Data/0.txt from acme/ee@v-1:data/0.txt", "Data/A.txt from acme/bb@v-4:data/a.txt",
        "Data/b.txt from acme/aa@v-5:data/b.txt", "Data/c.txt from acme/cc@v-3:data/c.txt",
        "Data/d.txt from acme/aa@v-5:data/d.txt", "Data/e.txt from acme/bb@v-4:data/e.txt",
        "Data/f.txt from acme/aa@v-5:data/f.txt", "Data/g.txt from acme/bb@v-4:data/g.txt",
        "Data/h.txt from acme/dd@v-2:data/h.txt"},
       {"game:/Data/A.txt won by acme/bb, lost by acme/cc", "game:/Data/d.txt won by acme/aa, lost by acme/ee acme/bb",
        "game:/Data/g.txt won by acme/bb, lost by acme/cc"}},
  };
  for (const auto& c : cases) {
    Views v;
    for (std::size_t m : c.order) v.add(mods[m].reference, mods[m].paths);
    const auto collected = collect_mod_files(v.views);
    std::vector<std::string> planned;
    for (const auto& [target, file] : collected.planned) {
      planned.push_back(fmt::format("{} from {}", target.path, file_origin_text(planned_file_origin(file))));
    }
    EXPECT_EQ(planned, c.planned) << c.name;
    EXPECT_EQ(winners_and_losers(collected), c.conflicts) << c.name;
    // The conflicts alone come out the same, without the planned files.
    const auto conflicts_only = collect_mod_files(v.views, FilesWanted::ConflictsOnly);
    EXPECT_TRUE(conflicts_only.planned.empty()) << c.name;
    EXPECT_EQ(winners_and_losers(conflicts_only), c.conflicts) << c.name;
  }
}

// Many mods over many targets, some shared by a few mods and one by all, in changing letter
// case, one mod listed twice: each target is planned once under its first spelling and won by
// the last mod to place it, as a walk over every placement in order finds them.
TEST(ModFileCollection, ManyTargetsSharedByManyModsAreWonByTheLastToPlaceThem) {
  constexpr int kMods = 60;
  Views v;
  std::vector<std::pair<std::string, std::vector<std::string>>> placements;  // mod, paths in order
  for (int m = 0; m <= kMods; ++m) {
    const int mod = m == kMods ? 7 : m;  // the last one is mod 7 again
    std::vector<std::string> paths;
    for (int f = 0; f < 40; ++f) paths.push_back(fmt::format("data/m{}/f{}.txt", mod, f));
    for (int f = mod % 9; f < 300; f += 9 + mod % 5) paths.push_back(fmt::format("data/common/{}.txt", f));
    paths.push_back(m % 2 == 0 ? "data/Shared.INI" : "data/shared.ini");
    placements.emplace_back(fmt::format("acme/mod-{:02}", mod), paths);
    v.add(placements.back().first, paths);
  }
  // The walk: per target (its lower-case text), the spelling met first, the last file's mod and
  // version, and the mods in the order they last placed it.
  struct Expected {
    std::string spelling;
    std::string won_by;
    std::vector<std::string> owners;
  };
  std::map<std::string, Expected> expected;
  for (std::size_t m = 0; m < placements.size(); ++m) {
    const auto& [mod, paths] = placements[m];
    for (const auto& path : paths) {
      const std::string target = "Data/" + path.substr(5);
      auto [at, fresh] = expected.try_emplace(platform::to_lower(target), Expected{target, {}, {}});
      const std::string origin = fmt::format("{}@v-{}:{}", mod, m + 1, path);
      if (!fresh && at->second.owners.back() != mod) std::erase(at->second.owners, mod);
      if (fresh || at->second.owners.back() != mod) at->second.owners.push_back(mod);
      at->second.won_by = origin;
    }
  }
  std::vector<std::string> planned, conflicts;
  for (const auto& [key, e] : expected) {
    planned.push_back(fmt::format("{} from {}", e.spelling, e.won_by));
    if (e.owners.size() < 2) continue;
    std::string line = fmt::format("game:/{} won by {}, lost by", e.spelling, e.owners.back());
    for (std::size_t i = 0; i + 1 < e.owners.size(); ++i) line += " " + e.owners[i];
    conflicts.push_back(line);
  }
  const auto collected = collect_mod_files(v.views);
  std::vector<std::string> got;
  for (const auto& [target, file] : collected.planned) {
    got.push_back(fmt::format("{} from {}", target.path, file_origin_text(planned_file_origin(file))));
  }
  EXPECT_EQ(got, planned);
  EXPECT_EQ(winners_and_losers(collected), conflicts);
  EXPECT_EQ(winners_and_losers(collect_mod_files(v.views, FilesWanted::ConflictsOnly)), conflicts);
}

// The planned files of one version hold its facts and staging folder once between them; another
// version has its own.
TEST(ModFileCollection, TheFilesOfOneVersionShareItsFacts) {
  Views v;
  v.add("acme/aa", {"data/a.txt", "data/b.txt"});
  v.add("acme/bb", {"data/c.txt"});
  auto c = collect_mod_files(v.views);
  ASSERT_EQ(c.planned.size(), 3u);
  auto origin = [&](std::string path) -> const PlanPackageOrigin& {
    return std::get<PlanPackageOrigin>(c.planned.at(make_deploy_target(TargetRoot::Game, std::move(path))).origin);
  };
  const auto &a = origin("Data/a.txt"), &b = origin("Data/b.txt"), &other = origin("Data/c.txt");
  EXPECT_EQ(a.of(), b.of());
  EXPECT_EQ(&a.staging_folder.path(), &b.staging_folder.path());
  EXPECT_NE(a.of(), other.of());
  EXPECT_EQ(a.mod_ref(), ref("acme/aa"));
  EXPECT_EQ(a.version_id(), "v-1");
  EXPECT_EQ(a.version(), "1.0.0");
  EXPECT_EQ(a.staging_folder.native(), "/staging/v-1");
  EXPECT_EQ(other.mod_ref(), ref("acme/bb"));
  EXPECT_EQ(other.version_id(), "v-2");
}

// Two files of one package whose paths differ only in letter case land on one target; the planned
// file is the one that won, with its own recorded size and digest.
TEST(ModFileCollection, APlannedFileCarriesTheRowOfTheFileThatWon) {
  Views v;
  v.add("acme/aa", {"data/X.bin", "data/x.bin"});
  v.files.back()[0].size = 1;
  v.files.back()[0].hash = sha256_of("one");
  v.files.back()[1].size = 2;
  v.files.back()[1].hash = sha256_of("two");
  auto c = collect_mod_files(v.views);
  ASSERT_EQ(c.planned.size(), 1u);
  const auto& file = c.planned.begin()->second;
  EXPECT_EQ(std::get<PlanPackageOrigin>(file.origin).path, "data/x.bin");
  EXPECT_EQ(file.size, 2u);
  EXPECT_EQ(file.sha256, sha256_of("two"));

  // A rule that names the file in another letter case still finds its row.
  Views upper;
  upper.add("acme/aa", {"data/x.bin"}, R"([{"from":"DATA/X.BIN","to":"game:/Data/"}])");
  upper.files.back()[0].size = 7;
  upper.files.back()[0].hash = sha256_of("seven");
  const auto found = collect_mod_files(upper.views);
  ASSERT_EQ(found.planned.size(), 1u) << (found.issues.empty() ? "" : found.issues[0].message);
  EXPECT_EQ(found.planned.begin()->second.size, 7u);
  EXPECT_EQ(found.planned.begin()->second.sha256, sha256_of("seven"));
}

// The entry's option values pick the rules: a toggle that is off adds none, a choice adds the
// rules of its chosen value. The same kept records met again with other values are placed anew.
TEST(ModFileCollection, TheChosenOptionValuesDecideWhichRulesPlaceFiles) {
  auto version = std::make_shared<StoredVersion>();
  version->id = "v-1";
  version->mod_ref = ref("acme/aa");
  version->version = *platform::Version::parse("1.0.0");
  version->staging_path = "/staging/v-1";
  version->manifest = package_manifest(
      "acme/aa", "1.0.0", "asset-pack",
      R"([{"from":"data/","to":"game:/Data/"}],"options":[)"
      R"({"type":"toggle","id":"extras","label":"E","default":false,)"
      R"("install":[{"from":"extras/","to":"game:/Extras/"}]},)"
      R"({"type":"choice","id":"quality","label":"Q","default":"low","choices":[)"
      R"({"value":"low","label":"L","install":[{"from":"low/","to":"game:/Tex/"}]},)"
      R"({"value":"high","label":"H","install":[{"from":"high/","to":"game:/Tex/"}]}]}])");
  auto files = std::make_shared<std::vector<StoredVersionFile>>();
  for (const std::string path : {"data/base.txt", "extras/e.txt", "low/t.dds", "high/t.dds"}) {
    files->push_back(StoredVersionFile{path, path.size(), std::nullopt});
  }
  struct Case {
    manifest::OptionValues values;
    std::vector<std::string> planned;
  };
  const std::vector<Case> cases{
      {{}, {"Data/base.txt from data/base.txt", "Tex/t.dds from low/t.dds"}},
      {{{"extras", true}}, {"Data/base.txt from data/base.txt", "Extras/e.txt from extras/e.txt", "Tex/t.dds from low/t.dds"}},
      {{{"quality", std::string("high")}}, {"Data/base.txt from data/base.txt", "Tex/t.dds from high/t.dds"}},
      {{{"extras", false}, {"quality", std::string("high")}}, {"Data/base.txt from data/base.txt", "Tex/t.dds from high/t.dds"}},
      {{}, {"Data/base.txt from data/base.txt", "Tex/t.dds from low/t.dds"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const manifest::OptionValues values = cases[i].values;
    const std::vector<VersionView> views{VersionView{version.get(), files.get(), &values, version, files}};
    const auto collected = collect_mod_files(views);
    std::vector<std::string> got;
    for (const auto& [target, file] : collected.planned) {
      got.push_back(fmt::format("{} from {}", target.path, std::get<PlanPackageOrigin>(file.origin).path));
    }
    EXPECT_EQ(got, cases[i].planned) << "case " << i;
    EXPECT_TRUE(collected.issues.empty()) << "case " << i;
  }
}

// Records the repository keeps are placed once and answered again from what was kept: the second
// collection of the same records plans the same targets, each with the source, size and digest of
// the row that won it, and the same conflicts.
TEST(ModFileCollection, KeptRecordsMetAgainPlanTheSameFilesFromTheirOwnRows) {
  auto version_of = [](std::string id, const char* reference) {
    auto v = std::make_shared<StoredVersion>();
    v->id = id;
    v->mod_ref = ref(reference);
    v->version = *platform::Version::parse("1.0.0");
    v->staging_path = "/staging/" + id;
    v->manifest = package_manifest(reference, "1.0.0", "asset-pack", R"([{"from":"data/","to":"game:/Data/"}])");
    return v;
  };
  auto rows_of = [](std::vector<std::pair<std::string, std::uint64_t>> rows) {
    auto files = std::make_shared<std::vector<StoredVersionFile>>();
    for (auto& [path, size] : rows) files->push_back(StoredVersionFile{path, size, sha256_of(path)});
    return files;
  };
  const auto first = version_of("v-1", "acme/aa");
  const auto first_rows = rows_of({{"data/Shared.bin", 1}, {"data/only-a.txt", 2}, {"data/x.bin", 4}});
  const auto second = version_of("v-2", "acme/bb");
  const auto second_rows = rows_of({{"data/zz.txt", 5}, {"data/shared.BIN", 6}});
  const manifest::OptionValues none;
  const std::vector<VersionView> views{VersionView{first.get(), first_rows.get(), &none, first, first_rows},
                                       VersionView{second.get(), second_rows.get(), &none, second, second_rows}};
  const std::vector<std::string> expected{
      "Data/only-a.txt from v-1 data/only-a.txt (2)",
      "Data/Shared.bin from v-2 data/shared.BIN (6)",
      "Data/x.bin from v-1 data/x.bin (4)",
      "Data/zz.txt from v-2 data/zz.txt (5)",
  };
  for (int round = 0; round < 2; ++round) {
    const auto collected = collect_mod_files(views);
    std::vector<std::string> got;
    for (const auto& [target, file] : collected.planned) {
      const auto& origin = std::get<PlanPackageOrigin>(file.origin);
      got.push_back(fmt::format("{} from {} {} ({})", target.path, origin.version_id(), origin.path, file.size));
      EXPECT_EQ(file.sha256, sha256_of(origin.path)) << target.path;
      EXPECT_EQ(origin.staging_folder.native(), "/staging/" + origin.version_id());
    }
    EXPECT_EQ(got, expected) << "round " << round;
    EXPECT_EQ(winners_and_losers(collected),
              std::vector<std::string>{"game:/Data/Shared.bin won by acme/bb, lost by acme/aa"})
        << "round " << round;
  }
}

TEST(ModFileCollection, RuleProblemsBecomeIssuesAndTheOtherFilesStay) {
  Views v;
  v.add("acme/aa", {"data/ok.txt", "data/con.txt", "data/x:y.txt"});
  auto c = collect_mod_files(v.views);
  EXPECT_EQ(c.planned.size(), 1u);
  EXPECT_EQ(c.issues.size(), 2u);
  for (const auto& issue : c.issues) {
    EXPECT_EQ(issue.kind, IssueCode::PathEscape);
    EXPECT_TRUE(issue.message.starts_with("acme/aa 1.0.0: `")) << issue.message;
  }
}

TEST(ModFileCollection, SamenessOfADeployedAndAPlannedFile) {
  const Digest one = sha256_of("one");
  const Digest two = sha256_of("two");
  // The deployed record's mod and staging folder differ from the planned one's: they take no part.
  auto deployed = [](std::string version_id, std::string path, std::uint64_t size, std::optional<Digest> sha) {
    return DeployedEntry{DeployedPackageOrigin{ref("acme/old"), std::move(version_id), "/old", std::move(path)}, size,
                         sha, DeployMethod::Copy, std::nullopt};
  };
  auto deployed_generated = [](std::string key, Digest sha) {
    return DeployedEntry{GeneratedFileRecord{std::move(key), {}, sha, 0}, 0, sha, DeployMethod::Copy, std::nullopt};
  };
  auto package = [](std::string version_id, std::string path, std::uint64_t size, std::optional<Digest> sha) {
    return PlannedFile{PlanPackageOrigin{ref("acme/aa"), std::move(version_id), "/s", std::move(path)}, size, sha};
  };
  auto generated = [](std::string key, Digest sha) { return PlannedFile{PlanGeneratedOrigin{std::move(key), {}, sha}, 0, {}}; };
  struct Case {
    DeployedEntry a;
    PlannedFile b;
    bool same;
  };
  const Case cases[] = {
      {deployed("v1", "a.txt", 3, one), package("v1", "a.txt", 3, one), true},
      {deployed("v1", "a.txt", 3, std::nullopt), package("v1", "a.txt", 3, one), true},
      {deployed("v1", "a.txt", 3, one), package("v1", "a.txt", 3, std::nullopt), true},
      {deployed("v1", "a.txt", 3, one), package("v1", "a.txt", 3, two), false},
      {deployed("v1", "a.txt", 3, one), package("v2", "a.txt", 3, one), false},
      {deployed("v1", "a.txt", 3, one), package("v1", "b.txt", 3, one), false},
      {deployed("v1", "a.txt", 3, one), package("v1", "a.txt", 4, one), false},
      {deployed_generated("native-plugins-v1", one), generated("native-plugins-v1", one), true},
      {deployed_generated("native-plugins-v1", one), generated("native-plugins-v1", two), false},
      {deployed_generated("native-plugins-v1", one), generated("native-plugins-v2", one), false},
      {deployed_generated("native-plugins-v1", one), package("v1", "a.txt", 3, one), false},
      {deployed("v1", "a.txt", 3, one), generated("native-plugins-v1", one), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(same_planned_file(cases[i].a, cases[i].b), cases[i].same) << i;
}

// The plan builder over records built by hand.
class PlanBuilderTest : public ::testing::Test {
 protected:
  DeployTarget target(std::string path) { return make_deploy_target(TargetRoot::Game, std::move(path)); }
  PlannedFile file(std::string version_id, std::uint64_t size = 5) {
    return PlannedFile{PlanPackageOrigin{ref("acme/aa"), std::move(version_id), "/staging/v", "data/a.rpf"}, size, {}};
  }
  DeployedEntry deployed(std::string version_id, DeployMethod method, std::optional<DeployMethod> requested = {}) {
    return DeployedEntry{DeployedPackageOrigin{ref("acme/aa"), std::move(version_id), "/staging/v", "data/a.rpf"},
                         5, std::nullopt, method, requested};
  }
  DeploymentPlan build() {
    PlanBuildInput input;
    input.plan_id = "plan";
    input.install_id = "i1";
    input.collected.planned = planned;
    input.current = &current;
    input.roots = roots;
    input.link_methods = methods;
    input.existing = existing;
    input.states = states;
    return build_deployment_plan(std::move(input));
  }
  static std::vector<PlanOpKind> kinds(const DeploymentPlan& p) {
    std::vector<PlanOpKind> out;
    for (const auto& op : p.ops) out.push_back(op.kind);
    return out;
  }

  PlannedFiles planned;
  DeployedState current;
  RootFolders roots{{TargetRoot::Game, "/game"}};
  LinkMethods methods{{TargetRoot::Game, DeployMethod::Hardlink}};
  std::set<DeployTarget> existing;
  std::vector<DriftFinding> states;
};

TEST_F(PlanBuilderTest, EditedFilesArePreservedBeforeTheyAreReplacedAndLeftAloneOnceTheirModIsGone) {
  planned[target("Data/a.rpf")] = file("v1");
  current.files[target("Data/a.rpf")] = deployed("v1", DeployMethod::Hardlink);
  states.push_back(DriftFinding{target("Data/a.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified});
  auto p = build();
  EXPECT_EQ(kinds(p), (std::vector<PlanOpKind>{PlanOpKind::Preserve, PlanOpKind::Replace}));
  EXPECT_EQ(p.counts.preserved, 1u);

  planned.clear();
  p = build();
  EXPECT_TRUE(p.ops.empty());
  EXPECT_EQ(p.counts.unchanged, 1u);

  current.backups.push_back(BackupEntry{target("Data/a.rpf"), "set", 9});
  p = build();
  EXPECT_EQ(kinds(p), (std::vector<PlanOpKind>{PlanOpKind::Remove, PlanOpKind::Restore}));
}

// Each root that planned files use and the install lacks is named once, in the order of the roots,
// however many of its files are planned; the last root among them.
TEST_F(PlanBuilderTest, EachRootWithoutAFolderIsNamedOnce) {
  for (const TargetRoot root : {TargetRoot::Launcher, TargetRoot::Mods, TargetRoot::Game, TargetRoot::Scripts}) {
    for (const char* name : {"a.rpf", "b/c.rpf", "d.rpf"}) planned[make_deploy_target(root, name)] = file("v1");
  }
  auto p = build();
  std::vector<std::string> named;
  for (const auto& issue : p.issues) {
    if (issue.kind == IssueCode::RootUndefined) named.push_back(issue.message);
  }
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0], "This game build has no `mods` folder defined, so files for it can't be deployed.");
  EXPECT_EQ(named[1], "This game build has no `scripts` folder defined, so files for it can't be deployed.");
  EXPECT_TRUE(named[2].starts_with("Some enabled mods install files into the mod loader's module folder")) << named[2];
}

// Removed files come between files that stay, are replaced or are kept as the player changed
// them: each deployed file gets its one decision, the ops come in the order of their kinds and
// then of their keys, and a planned file is added only where nothing of it was deployed.
TEST_F(PlanBuilderTest, EveryDeployedFileIsDecidedOnceWhenRemovalsInterleaveWithTheRest) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"})
    current.files[target(std::string("Data/") + name + ".rpf")] = deployed("v1", DeployMethod::Hardlink);
  planned[target("Data/a.rpf")] = file("v1");  // unchanged
  planned[target("Data/c.rpf")] = file("v2");  // replaced
  planned[target("Data/g.rpf")] = file("v1");  // added
  current.backups.push_back(BackupEntry{target("Data/d.rpf"), "set", 9});
  states.push_back(DriftFinding{target("Data/e.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified});
  auto p = build();
  std::vector<std::pair<PlanOpKind, std::string>> ops;
  for (const auto& op : p.ops) ops.emplace_back(op.kind, op.target.path);
  EXPECT_EQ(ops, (std::vector<std::pair<PlanOpKind, std::string>>{{PlanOpKind::Remove, "Data/b.rpf"},
                                                                  {PlanOpKind::Remove, "Data/d.rpf"},
                                                                  {PlanOpKind::Restore, "Data/d.rpf"},
                                                                  {PlanOpKind::Remove, "Data/f.rpf"},
                                                                  {PlanOpKind::Add, "Data/g.rpf"},
                                                                  {PlanOpKind::Replace, "Data/c.rpf"}}));
  for (const auto& op : p.ops) EXPECT_EQ(op.target, target(op.target.path)) << op.target.path;  // keys kept
  EXPECT_EQ(p.counts.remove, 3u);
  EXPECT_EQ(p.counts.restored, 1u);
  EXPECT_EQ(p.counts.unchanged, 2u);  // a, and e as the player changed it
  EXPECT_EQ(p.counts.replace, 1u);
  EXPECT_EQ(p.counts.add, 1u);
}

// Deployed files, their findings and the planned files in two roots, with findings of files no
// longer deployed and a planned file whose staged source is gone: each deployed file is decided by
// its own finding and its own planned file, in the order of the roots and then of the keys.
TEST_F(PlanBuilderTest, EachDeployedFileMeetsItsOwnFindingAndPlannedFileAcrossRoots) {
  const auto game = [&](const char* path) { return make_deploy_target(TargetRoot::Game, path); };
  const auto mods = [&](const char* path) { return make_deploy_target(TargetRoot::Mods, path); };
  roots[TargetRoot::Mods] = "/game/mods";
  methods[TargetRoot::Mods] = DeployMethod::Hardlink;
  for (const DeployTarget& t : {game("b.rpf"), game("d.rpf"), mods("a.rpf"), mods("c.rpf"), mods("e.rpf")})
    current.files[t] = deployed("v1", DeployMethod::Hardlink);
  for (const DeployTarget& t : {game("a.rpf"), game("b.rpf"), mods("a.rpf"), mods("c.rpf"), mods("d.rpf")})
    planned[t] = file("v1");
  states = {
      DriftFinding{game("a.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified},  // not deployed
      DriftFinding{game("d.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified},  // kept as the player changed it
      DriftFinding{mods("a.rpf"), ref("acme/aa"), "v1", DriftKind::SourceMissing},   // the same file still wanted
      DriftFinding{mods("c.rpf"), ref("acme/aa"), "v1", DriftKind::TargetMissing},   // placed again
      DriftFinding{mods("c.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified},  // the first finding counts
      DriftFinding{mods("z.rpf"), ref("acme/aa"), "v1", DriftKind::TargetModified},  // not deployed
  };
  existing = {game("a.rpf")};
  auto p = build();
  std::vector<std::pair<PlanOpKind, DeployTarget>> ops;
  for (const auto& op : p.ops) ops.emplace_back(op.kind, op.target);
  EXPECT_EQ(ops, (std::vector<std::pair<PlanOpKind, DeployTarget>>{{PlanOpKind::Remove, mods("e.rpf")},
                                                                   {PlanOpKind::Preserve, game("a.rpf")},
                                                                   {PlanOpKind::Add, game("a.rpf")},
                                                                   {PlanOpKind::Add, mods("d.rpf")},
                                                                   {PlanOpKind::Replace, mods("c.rpf")}}));
  EXPECT_EQ(p.counts.unchanged, 3u);  // game b, game d as the player changed it, mods a held by its issue
  EXPECT_EQ(p.counts.preserved, 1u);
  std::vector<IssueCode> kinds;
  for (const auto& issue : p.issues) kinds.push_back(issue.kind);
  EXPECT_EQ(kinds, std::vector<IssueCode>{IssueCode::VersionMissing});
  ASSERT_TRUE(p.issues.front().target);
  EXPECT_EQ(p.issues.front().target->root(), TargetRoot::Mods);
  EXPECT_EQ(p.issues.front().target->text(), "a.rpf");
}

// The planned targets that nothing deployed holds: the same path in another root is new, the same
// path in other letter case is not.
TEST_F(PlanBuilderTest, NewTargetsAreThePlannedOnesNoDeployedFileHolds) {
  for (const char* path : {"Data/b.rpf", "Data/c.rpf", "Data/d.rpf", "Data/f.rpf"})
    current.files[target(path)] = deployed("v1", DeployMethod::Hardlink);
  for (const char* path : {"Data/a.rpf", "DATA/C.rpf", "Data/e.rpf", "Data/g.rpf"}) planned[target(path)] = file("v1");
  planned[make_deploy_target(TargetRoot::Mods, "Data/c.rpf")] = file("v1");
  std::vector<std::pair<TargetRoot, std::string>> fresh;
  for (const auto& t : new_deploy_targets(planned, current)) fresh.emplace_back(t.root, t.path);
  EXPECT_EQ(fresh, (std::vector<std::pair<TargetRoot, std::string>>{{TargetRoot::Game, "Data/a.rpf"},
                                                                    {TargetRoot::Game, "Data/e.rpf"},
                                                                    {TargetRoot::Game, "Data/g.rpf"},
                                                                    {TargetRoot::Mods, "Data/c.rpf"}}));
  current.files.clear();
  EXPECT_EQ(new_deploy_targets(planned, current).size(), planned.size());
  planned.clear();
  EXPECT_TRUE(new_deploy_targets(planned, current).empty());
}

TEST_F(PlanBuilderTest, AChangedLinkMethodReplacesButACopyFallbackStays) {
  planned[target("Data/a.rpf")] = file("v1", 7);
  current.files[target("Data/a.rpf")] = deployed("v1", DeployMethod::Hardlink);
  methods[TargetRoot::Game] = DeployMethod::Copy;
  auto p = build();
  EXPECT_EQ(kinds(p), std::vector<PlanOpKind>{PlanOpKind::Replace});
  EXPECT_EQ(p.counts.bytes_to_copy, 7u);

  methods[TargetRoot::Game] = DeployMethod::Hardlink;
  planned[target("Data/a.rpf")] = file("v1");
  current.files[target("Data/a.rpf")] = deployed("v1", DeployMethod::Copy, DeployMethod::Hardlink);
  p = build();
  EXPECT_TRUE(p.ops.empty());
  EXPECT_EQ(p.counts.unchanged, 1u);
}

TEST_F(PlanBuilderTest, ForeignGeneratedFilesAndUndefinedRootsAreIssues) {
  auto registry = build_native_registry_file({'{', '}', '\n'});
  ASSERT_TRUE(registry);
  planned[native_registry_target()] = PlannedFile{*registry, 3, std::nullopt};
  auto wrong = *registry;
  wrong.key = "other";
  planned[target("Data/other.json")] = PlannedFile{wrong, 3, std::nullopt};
  planned[make_deploy_target(TargetRoot::Launcher, "a.dll")] = file("v1");
  planned[make_deploy_target(TargetRoot::Launcher, "b.dll")] = file("v1");
  planned[make_deploy_target(TargetRoot::Scripts, "c.lua")] = file("v1");
  existing.insert(target("Data/other.json"));
  auto p = build();
  std::vector<std::string> messages;
  for (const auto& issue : p.issues) messages.push_back(issue.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Invalid generated native registry source/destination",
                          "This game build has no `scripts` folder defined, so files for it can't be deployed.",
                          "Some enabled mods install files into the mod loader's module folder (`launcher:`), but "
                          "this game install has no mod loader that defines one, or its program was not located yet. "
                          "Check the mod loader in Settings \u203a Game installs."}));
  EXPECT_EQ(p.counts.preserved, 1u);
  EXPECT_EQ(p.counts.add, 5u);
}

TEST(DeployMethodIssues, WarnOnlyWhereAnExplicitPreferenceCannotBeHonoured) {
  const std::set<TargetRoot> used{TargetRoot::Game, TargetRoot::Mods, TargetRoot::Plugins};
  const LinkMethods mixed{{TargetRoot::Game, DeployMethod::Copy},
                          {TargetRoot::Mods, DeployMethod::Copy},
                          {TargetRoot::Plugins, DeployMethod::Hardlink}};
  auto issues = deploy_method_issues(DeployPreference::Hardlink, mixed, used);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message,
            "Hard links need the library folder on the same file system as the game, so files in `game`, `mods` are "
            "copied instead. Move the library folder to the game's file system to use hard links.");
  EXPECT_EQ(issues[0].severity, IssueSeverity::Warning);
  EXPECT_EQ(issues[0].kind, IssueCode::MethodFallback);

  const LinkMethods copied{{TargetRoot::Game, DeployMethod::Copy}};
  EXPECT_TRUE(deploy_method_issues(DeployPreference::Auto, copied, used).empty());
  EXPECT_TRUE(deploy_method_issues(DeployPreference::Copy, copied, used).empty());

  const LinkMethods links{{TargetRoot::Game, DeployMethod::Hardlink}, {TargetRoot::Documents, DeployMethod::Copy}};
  auto symlinks = deploy_method_issues(DeployPreference::Symlink, links, {TargetRoot::Game, TargetRoot::Documents});
  ASSERT_EQ(symlinks.size(), 2u);
  EXPECT_NE(symlinks[0].message.find("files in `game` are hard-linked instead"), std::string::npos);
  EXPECT_NE(symlinks[1].message.find("files in `documents` are copied instead"), std::string::npos);
  // A Linux user is never sent to Windows settings.
  for (const auto& issue : symlinks) {
    EXPECT_EQ(issue.message.find("Windows"), std::string::npos) << issue.message;
    EXPECT_NE(issue.message.find("Linux file system"), std::string::npos) << issue.message;
  }
}

}  // namespace
}  // namespace qv::core::test
