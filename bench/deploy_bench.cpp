// Deploy engine throughput on a tree of many small files: planning, placing by hard link (against
// `cp -al` of the same tree) and by copy (against `cp -r`), undeploying, and the drift check of an
// intact install. Each deploy benchmark reports `ratio_vs_cp`: its time over the copy tool's.
// QV_BENCH_FILES sets the number of files (default 100000); QV_BENCH_DIR the folder (default
// /dev/shm when present, so that the disk's flush times don't dominate).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "qv/deploy/apply.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/planning.hpp"

namespace fs = std::filesystem;
using namespace qv::deploy;

namespace {

struct NotRunning : GameRunningProbe {
  bool is_game_running(const InstallContext&) override { return false; }
};

std::size_t file_count() {
  const char* env = std::getenv("QV_BENCH_FILES");
  return env ? static_cast<std::size_t>(std::strtoull(env, nullptr, 10)) : 100000;
}

fs::path bench_root() {
  const char* env = std::getenv("QV_BENCH_DIR");
  fs::path base = env ? fs::path(env) : (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  return base / "qv-deploy-bench";
}

// The staged files, made once per process: 100 folders of small files.
struct Tree {
  fs::path root;
  fs::path src;
  std::vector<DesiredFile> desired;
};

const Tree& tree() {
  static Tree t = [] {
    Tree t;
    t.root = bench_root();
    fs::remove_all(t.root);
    t.src = t.root / "src";
    const std::size_t n = file_count();
    const std::string content(64, 'x');
    for (std::size_t i = 0; i < n; ++i) {
      std::string rel = fmt::format("d{:03}/f{:06}.dat", i % 100, i);
      fs::path p = t.src / rel;
      if (i < 100) fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
      DesiredFile d;
      d.root = "game";
      d.rel = rel;
      d.source = p;
      d.size = content.size();
      d.mod_ref = "bench/mod";
      d.version_id = "v1";
      t.desired.push_back(std::move(d));
    }
    return t;
  }();
  return t;
}

InstallContext context_for(const fs::path& game, DeployMethod method) {
  InstallContext ctx;
  ctx.install_id = "bench";
  ctx.game_root = game;
  ctx.staging_root = game.parent_path() / "staging";
  ctx.roots = {{"game", game}};
  ctx.method = method;
  return ctx;
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

const CancelFlag kNoCancel{false};

void BM_PlanDeploy(benchmark::State& state) {
  const Tree& t = tree();
  InstallContext ctx = context_for(t.root / "game", DeployMethod::Hardlink);
  Journal empty = new_journal(ctx);
  for (auto _ : state) {
    auto plan = build_op_list(*linux_fs(), ctx, t.desired, empty, false);
    benchmark::DoNotOptimize(plan);
  }
  state.counters["files"] = static_cast<double>(t.desired.size());
}

void deploy_against_tool(benchmark::State& state, DeployMethod method, const char* tool) {
  const Tree& t = tree();
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  double ratio = 0;
  for (auto _ : state) {
    fs::path work = t.root / "work";
    fresh(work);
    fs::create_directories(work / "game");
    InstallContext ctx = context_for(work / "game", method);
    auto plan = build_op_list(*linux_fs(), ctx, t.desired, new_journal(ctx), false).value();
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now(), first{}, last{};
    double ours = seconds_of([&] {
      auto j = run_deploy(engine, ctx, plan, "bench", [&](const ApplyProgress& p) {
        if (first == Clock::time_point{}) first = Clock::now();
        if (p.done == p.total) last = Clock::now();
      }, kNoCancel);
      if (!j) state.SkipWithError(j.error().to_text().c_str());
    });
    // Where the time goes: checks and the first pending.json, the ops, then completion.
    state.counters["prepare_s"] = std::chrono::duration<double>(first - start).count();
    state.counters["ops_s"] = std::chrono::duration<double>(last - first).count();
    state.counters["complete_s"] = ours - std::chrono::duration<double>(last - start).count();
    fs::remove_all(work / "tool");
    std::string cmd = fmt::format("{} '{}' '{}'", tool, t.src.string(), (work / "tool").string());
    double theirs = seconds_of([&] {
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("copy tool failed");
    });
    state.SetIterationTime(ours);
    ratio = ours / theirs;
  }
  state.counters["ratio_vs_cp"] = ratio;
  state.counters["files"] = static_cast<double>(t.desired.size());
}

void BM_DeployHardlink(benchmark::State& state) { deploy_against_tool(state, DeployMethod::Hardlink, "cp -al"); }
void BM_DeployCopy(benchmark::State& state) { deploy_against_tool(state, DeployMethod::Copy, "cp -r"); }

void BM_Undeploy(benchmark::State& state) {
  const Tree& t = tree();
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  for (auto _ : state) {
    fs::path work = t.root / "work";
    fresh(work);
    fs::create_directories(work / "game");
    InstallContext ctx = context_for(work / "game", DeployMethod::Hardlink);
    auto plan = build_op_list(*linux_fs(), ctx, t.desired, new_journal(ctx), false).value();
    if (!run_deploy(engine, ctx, plan, "bench", nullptr, kNoCancel)) state.SkipWithError("deploy failed");
    double t_undeploy = seconds_of([&] {
      if (!undeploy_everything(engine, ctx, nullptr, kNoCancel)) state.SkipWithError("undeploy failed");
    });
    state.SetIterationTime(t_undeploy);
  }
}

void BM_DriftOfIntactInstall(benchmark::State& state) {
  const Tree& t = tree();
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  fs::path work = t.root / "work";
  fresh(work);
  fs::create_directories(work / "game");
  InstallContext ctx = context_for(work / "game", DeployMethod::Copy);
  auto plan = build_op_list(*linux_fs(), ctx, t.desired, new_journal(ctx), false).value();
  if (!run_deploy(engine, ctx, plan, "bench", nullptr, kNoCancel)) state.SkipWithError("deploy failed");
  for (auto _ : state) {
    auto drift = check_drift(*linux_fs(), ctx);
    if (!drift || !drift->empty()) state.SkipWithError("drift found in an intact install");
  }
}

}  // namespace

BENCHMARK(BM_PlanDeploy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployHardlink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undeploy)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriftOfIntactInstall)->Unit(benchmark::kMillisecond);
