// The core's planning of a deployment against the deploy engine's own planning of the same files,
// and the automatic load-order sort of a large profile.
// BM_PlanDeployment: 500 enabled mods placing 200 files each (100,000 files): the file collection,
// the requirement checks and the plan builder over versions held in memory, reported as `ratio`
// against the engine's op list of the same files (median of the iterations), with `peak_mib`.
// BM_ProfileConflicts: the conflicts of the same profile as the conflicts list asks for them (the
// conflicts alone) against a collection that also puts every planned file in order, median of the
// iterations each (`conflicts_only_ms`, `with_files_ms`).
// BM_AutoSortLoadOrder: 2,000 entries with 5,000 load-order rules between them.
// QV_BENCH_DIR sets the folder of the staged files (default /dev/shm when present).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core/deploy/requirement_checks.hpp"
#include "qv/core/load_order/load_order_sort.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/planning.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "desired_files.hpp"
#include "process_memory.hpp"

namespace fs = std::filesystem;
using namespace qv;
using qv::bench::peak_growth_mib;

namespace {

constexpr std::size_t kMods = 500;
constexpr std::size_t kFilesPerMod = 200;

fs::path bench_root() {
  const char* env = std::getenv("QV_BENCH_DIR");
  fs::path base = env ? fs::path(env) : (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  return base / "qv-deploy-planning-bench";
}

manifest::Manifest manifest_of(std::size_t mod) {
  std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"bench/mod-{0:03}","name":"Mod {0}","version":"1.0.0","summary":"s","authors":[],)"
      R"("license":"MIT","kind":"asset-pack","categories":["tools"],"game":["gta6","^1.0"],)"
      R"("install":[{{"from":"data/","to":"game:/Data/"}}]}})",
      mod);
  return *manifest::deserialize_manifest(text);
}

// 500 staged versions with their files on disk; neighbouring mods share 10 targets.
struct Library {
  fs::path root;
  std::list<core_types::StoredVersion> versions;
  std::list<std::vector<core_types::StoredVersionFile>> files;
  manifest::OptionValues no_values;
  std::vector<core::VersionView> views;
  std::vector<deploy::DesiredFile> desired;
};

const Library& library() {
  static Library lib = [] {
    Library l;
    l.root = bench_root();
    fs::remove_all(l.root);
    const std::string content(4096, 'x');
    for (std::size_t m = 0; m < kMods; ++m) {
      auto& v = l.versions.emplace_back();
      v.id = fmt::format("v-{:03}", m);
      v.mod_ref = manifest::RefParts{"bench", fmt::format("mod-{:03}", m)};
      v.version = *platform::Version::parse("1.0.0");
      v.manifest = manifest_of(m);
      v.staging_path = l.root / "staging" / v.id;
      auto& f = l.files.emplace_back();
      for (std::size_t i = 0; i < kFilesPerMod; ++i) {
        // The first ten files of a mod land where the previous mod's last ten do.
        const std::size_t slot = m * (kFilesPerMod - 10) + i;
        std::string path = fmt::format("data/d{:03}/f{:06}.dat", slot % 100, slot);
        fs::path p = v.staging_path / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        f.push_back(core_types::StoredVersionFile{path, content.size(), std::nullopt});
        deploy::DesiredFile d;
        d.root = "game";
        d.rel = "Data/" + path.substr(5);
        d.source = p;
        d.size = content.size();
        d.mod_ref = v.mod_ref.to_string();
        d.version_id = v.id;
        l.desired.push_back(std::move(d));
      }
      std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
      l.views.push_back(core::VersionView{&v, &f, &l.no_values, {}, {}});
    }
    // The engine plans each target once, as the core does.
    std::stable_sort(l.desired.begin(), l.desired.end(), [](const auto& a, const auto& b) { return a.rel < b.rel; });
    std::vector<deploy::DesiredFile> unique;
    for (auto& d : l.desired) {
      if (!unique.empty() && unique.back().rel == d.rel) unique.back() = std::move(d);
      else unique.push_back(std::move(d));
    }
    l.desired = std::move(unique);
    return l;
  }();
  return lib;
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_PlanDeployment(benchmark::State& state) {
  const Library& lib = library();
  core_types::StoredInstall install;
  install.id = "bench";
  gsd::model::Gsd definition;
  const core_types::DeployedState nothing;
  deploy::InstallContext ctx;
  ctx.install_id = "bench";
  ctx.game_root = lib.root / "game";
  ctx.staging_root = lib.root / "staging";
  ctx.roots = {{"game", ctx.game_root}};
  ctx.method = deploy::DeployMethod::Hardlink;
  fs::create_directories(ctx.game_root);
  std::vector<double> ratios, peaks, ours_s, collect_s, checks_s, build_s, theirs_s;
  std::size_t planned = 0;
  auto plan_once = [&](bool timed) {
    core::CollectedFiles collected;
    auto step = [&](std::vector<double>& into, const std::function<void()>& f) {
      const double s = seconds_of(f);
      if (timed) into.push_back(s);
    };
    step(collect_s, [&] { collected = core::collect_mod_files(lib.views); });
    std::set<core_types::TargetRoot> used;
    for (const auto& [target, file] : collected.planned) used.insert(target.root);
    std::vector<core_types::DeployPlanIssue> issues;
    step(checks_s, [&] { issues = core::solve_requirements(lib.views, install, definition, used); });
    core::PlanBuildInput input;
    input.plan_id = "plan";
    input.install_id = install.id;
    input.collected = std::move(collected);
    input.issues = std::move(issues);
    input.current = &nothing;
    input.roots = {{core_types::TargetRoot::Game, ctx.game_root}};
    input.link_methods = {{core_types::TargetRoot::Game, core_types::DeployMethod::Hardlink}};
    core::DeploymentPlan plan;
    step(build_s, [&] { plan = core::build_deployment_plan(std::move(input)); });
    planned = plan.planned.size();
    benchmark::DoNotOptimize(plan);
  };
  // The peak is measured in a run of its own, so that the timed runs pay for no trimming.
  peaks.push_back(peak_growth_mib([&] { plan_once(false); }));
  for (auto _ : state) {
    const double ours = seconds_of([&] { plan_once(true); });
    const double theirs = seconds_of([&] {
      auto plan = deploy::build_op_list(*deploy::linux_fs(), ctx, qv::bench::boxed(lib.desired),
                                        std::make_shared<const deploy::Journal>(deploy::new_journal(ctx)), false);
      benchmark::DoNotOptimize(plan);
    });
    state.SetIterationTime(ours);
    ratios.push_back(ours / theirs);
    ours_s.push_back(ours);
    theirs_s.push_back(theirs);
  }
  state.counters["ratio"] = median(ratios);
  state.counters["peak_mib"] = median(peaks);
  state.counters["plan_s"] = median(ours_s);
  state.counters["collect_s"] = median(collect_s);
  state.counters["checks_s"] = median(checks_s);
  state.counters["build_s"] = median(build_s);
  state.counters["engine_s"] = median(theirs_s);
  state.counters["files"] = static_cast<double>(planned);
}

void BM_ProfileConflicts(benchmark::State& state) {
  const Library& lib = library();
  std::vector<double> only_s, with_s;
  std::size_t conflicts = 0;
  for (auto _ : state) {
    only_s.push_back(seconds_of([&] {
      auto collected = core::collect_mod_files(lib.views, core::FilesWanted::ConflictsOnly);
      conflicts = collected.conflicts.size();
      benchmark::DoNotOptimize(collected);
    }));
    with_s.push_back(seconds_of([&] {
      auto collected = core::collect_mod_files(lib.views, core::FilesWanted::Everything);
      benchmark::DoNotOptimize(collected);
    }));
  }
  state.counters["conflicts_only_ms"] = median(only_s) * 1000.0;
  state.counters["with_files_ms"] = median(with_s) * 1000.0;
  state.counters["conflicts"] = static_cast<double>(conflicts);
}

void BM_AutoSortLoadOrder(benchmark::State& state) {
  constexpr std::size_t kEntries = 2000;
  constexpr std::size_t kRules = 5000;
  std::mt19937 random(42);
  std::vector<std::size_t> rank(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);  // the order the rules want, unlike the current one
  std::vector<core::LoadOrderItem> items(kEntries);
  const manifest::PackageKind kinds[] = {manifest::PackageKind::Loader, manifest::PackageKind::Library,
                                         manifest::PackageKind::Plugin, manifest::PackageKind::AssetPack};
  for (std::size_t i = 0; i < kEntries; ++i) {
    items[i].ref = manifest::RefParts{"bench", fmt::format("entry-{:04}", i)};
    items[i].kind_rank = core::package_kind_rank(kinds[i % 4]);
    items[i].locked = i % 97 == 0;
  }
  std::uniform_int_distribution<std::size_t> pick(0, kEntries - 1);
  for (std::size_t r = 0; r < kRules; ++r) {
    std::size_t a = pick(random), b = pick(random);
    if (a == b) continue;
    if (rank[a] > rank[b]) std::swap(a, b);
    items[b].after.push_back(items[a].ref);  // a loads before b
  }
  for (auto _ : state) {
    auto result = core::sort_load_order(items);
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries"] = kEntries;
  state.counters["rules"] = kRules;
}

}  // namespace

BENCHMARK(BM_PlanDeployment)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileConflicts)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSortLoadOrder)->Unit(benchmark::kMillisecond);
