// Deploy engine throughput on a tree of many small files, each figure a ratio against the tool a
// user would otherwise run on the same files in the same run: deploying by hard link against
// `cp -al`, by copy against `cp -r`, undeploying against `rm -rf` of the same tree of links, and
// the drift check of an intact install against a stat walk of both trees (`find -printf`). Reading
// the deployed journal of such a tree has figures of its own, with no tool to compare against.
// Every benchmark reports `ratio` (the median of its iterations) and, where it matters, `peak_mib`:
// the growth of the process's peak resident memory during the engine's run. A deploy's time runs
// from the plan to the new journal in hand, which the program keeps for its next job; `free_s` is
// the time its letting go takes afterwards (the last iteration's), `plan_s` the planning's share. BM_MemoryPerFile
// breaks that memory down: the heap bytes per file of each structure alive at the peak.
// BM_DeployHardlink runs at 50,000 files on tmpfs and on the disk (bench_folders.hpp); the others'
// file count is QV_BENCH_FILES (default 100000, of 4 KiB each), their folder QV_BENCH_DIR
// (default /dev/shm when present, so that the disk's flush times don't dominate).

#include "desired_files.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "qv/deploy/apply.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/planning.hpp"
#include "bench_folders.hpp"
#include "process_memory.hpp"

namespace fs = std::filesystem;
using namespace qv::deploy;
using qv::bench::peak_growth_mib;

namespace {

// A deployed journal's bytes, as the engine writes them.
std::string journal_bytes(const Journal& j) {
  std::string bytes;
  if (!encode_journal(j, [&](std::string_view piece) { bytes += piece; })) std::abort();
  return bytes;
}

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

// The staged files, made once per process and folder: 100 folders of 4 KiB files.
struct Tree {
  fs::path root;
  fs::path src;
  std::vector<DesiredFile> desired;
};

Tree make_tree(const fs::path& root, std::size_t n) {
  Tree t;
  t.root = root;
  fs::remove_all(t.root);
  t.src = t.root / "src";
  const std::string content(4096, 'x');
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
}

const Tree& tree() {
  static Tree t = make_tree(bench_root(), file_count());
  return t;
}

// A tree of `n` files in this process's own folder on the disk or on tmpfs, removed at exit.
const Tree& tree_on(bool tmpfs, std::size_t n) {
  struct Made {
    std::map<std::pair<bool, std::size_t>, Tree> trees;
    ~Made() {
      for (const auto& [key, t] : trees) fs::remove_all(t.root);
    }
  };
  static Made made;
  auto it = made.trees.find({tmpfs, n});
  if (it == made.trees.end()) {
    const fs::path root = qv::bench::base_folder(tmpfs) / fmt::format("qv-deploy-bench-{}-{}", n, ::getpid());
    it = made.trees.emplace(std::pair{tmpfs, n}, make_tree(root, n)).first;
  }
  return it->second;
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

void run_tool(benchmark::State& state, const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) state.SkipWithError(("tool failed: " + cmd).c_str());
}


// Collects one ratio and one peak per iteration and reports the medians.
struct Figures {
  std::vector<double> ratios;
  std::vector<double> peaks_mib;
  static double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  void report(benchmark::State& state, std::size_t files = tree().desired.size()) {
    state.counters["ratio"] = median(ratios);
    if (!peaks_mib.empty()) {
      state.counters["peak_mib"] = median(peaks_mib);
      state.counters["peak_kib_per_file"] = median(peaks_mib) * 1024 / static_cast<double>(files);
    }
    state.counters["files"] = static_cast<double>(files);
  }
};


const CancelFlag kNoCancel{false};

void BM_PlanDeploy(benchmark::State& state) {
  const Tree& t = tree();
  InstallContext ctx = context_for(t.root / "game", DeployMethod::Hardlink);
  const auto empty = std::make_shared<const Journal>(new_journal(ctx));
  for (auto _ : state) {
    // The planner takes the list it is given; the copy handed to it is not timed.
    state.PauseTiming();
    auto list = qv::bench::boxed(t.desired);
    state.ResumeTiming();
    auto plan = build_op_list(*linux_fs(), ctx, std::move(list), empty, false);
    benchmark::DoNotOptimize(plan);
  }
  state.counters["files"] = static_cast<double>(t.desired.size());
}

// The engine alone on `t`: the desired files planned and deployed in one go, against `tool` of
// the staged tree into the same folder.
void deploy_against_tool(benchmark::State& state, const Tree& t, DeployMethod method, const char* tool,
                         std::vector<double>* seconds = nullptr) {
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  Figures figures;
  for (auto _ : state) {
    // The list as the core hands it over; the planner takes it.
    auto list = qv::bench::boxed(t.desired);
    fs::path work = t.root / "work";
    fresh(work);
    fs::create_directories(work / "game");
    InstallContext ctx = context_for(work / "game", method);
    double ours = 0, planning = 0;
    // The new journal the run gives back: the program keeps it for the next job (the job memo
    // holds it), so it is let go of after the timer, and how long that takes is a counter of its own.
    std::optional<DeployResult<Journal>> kept;
    double peak = peak_growth_mib([&] {
      ours = seconds_of([&] {
        std::optional<DeployPlan> plan;
        planning =
            seconds_of([&] {
              // Planned on the engine's threads, as the program plans.
              plan = build_op_list(*linux_fs(), ctx, std::move(list), std::make_shared<const Journal>(new_journal(ctx)),
                                   false, engine.worker_threads())
                         .value();
            });
        kept.emplace(run_deploy(engine, ctx, std::move(*plan), "bench", nullptr, kNoCancel));
        if (!*kept) state.SkipWithError(kept->error().to_text().c_str());
      });
    });
    state.counters["plan_s"] = planning;
    state.counters["free_s"] = seconds_of([&] { kept.reset(); });
    double theirs = seconds_of([&] { run_tool(state, fmt::format("{} '{}' '{}'", tool, t.src.string(), (work / "tool").string())); });
    state.SetIterationTime(ours);
    figures.ratios.push_back(ours / theirs);
    figures.peaks_mib.push_back(peak);
    if (seconds) {
      seconds[0].push_back(ours);
      seconds[1].push_back(theirs);
    }
  }
  figures.report(state, t.desired.size());
}

// Arguments: the number of files and the file system (0 the disk, 1 tmpfs). The goals: at most
// 0.7 times `cp -al` on tmpfs and once on the disk, a peak of at most 75 MiB.
void BM_DeployHardlink(benchmark::State& state) {
  const bool tmpfs = state.range(1) != 0;
  const Tree& t = tree_on(tmpfs, static_cast<std::size_t>(state.range(0)));
  std::vector<double> seconds[2];
  deploy_against_tool(state, t, DeployMethod::Hardlink, "cp -al", seconds);
  state.counters["engine_s"] = Figures::median(seconds[0]);
  state.counters["cp_al_s"] = Figures::median(seconds[1]);
  fmt::print(stderr, "deploy engine, {} files by hard link on {} ({}):\n", t.desired.size(),
             qv::bench::fs_type_of(t.root), t.root.string());
  qv::bench::print_goal("engine / cp -al", state.counters["ratio"], tmpfs ? 0.7 : 1.0);
  qv::bench::print_goal("peak memory growth", state.counters["peak_mib"], 75, " MiB");
}
void BM_DeployCopy(benchmark::State& state) { deploy_against_tool(state, tree(), DeployMethod::Copy, "cp -r"); }

void BM_Undeploy(benchmark::State& state) {
  const Tree& t = tree();
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  Figures figures;
  for (auto _ : state) {
    fs::path work = t.root / "work";
    fresh(work);
    fs::create_directories(work / "game");
    InstallContext ctx = context_for(work / "game", DeployMethod::Hardlink);
    auto plan = build_op_list(*linux_fs(), ctx, qv::bench::boxed(t.desired), std::make_shared<const Journal>(new_journal(ctx)), false).value();
    if (!run_deploy(engine, ctx, std::move(plan), "bench", nullptr, kNoCancel)) state.SkipWithError("deploy failed");
    run_tool(state, fmt::format("cp -al '{}' '{}'", t.src.string(), (work / "tool").string()));
    double ours = 0;
    double peak = peak_growth_mib([&] {
      ours = seconds_of([&] {
        if (!undeploy_everything(engine, ctx, nullptr, kNoCancel)) state.SkipWithError("undeploy failed");
      });
    });
    double theirs = seconds_of([&] { run_tool(state, fmt::format("rm -rf '{}'", (work / "tool").string())); });
    state.SetIterationTime(ours);
    figures.ratios.push_back(ours / theirs);
    figures.peaks_mib.push_back(peak);
  }
  figures.report(state);
}

void BM_DriftOfIntactInstall(benchmark::State& state) {
  const Tree& t = tree();
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  fs::path work = t.root / "work";
  fresh(work);
  fs::create_directories(work / "game");
  InstallContext ctx = context_for(work / "game", DeployMethod::Copy);
  auto plan = build_op_list(*linux_fs(), ctx, qv::bench::boxed(t.desired), std::make_shared<const Journal>(new_journal(ctx)), false).value();
  if (!run_deploy(engine, ctx, std::move(plan), "bench", nullptr, kNoCancel)) state.SkipWithError("deploy failed");
  Figures figures;
  for (auto _ : state) {
    double ours = seconds_of([&] {
      // The journal is read as the program reads it before it looks for drift.
      auto journal = load_journal_or_new(*linux_fs(), ctx);
      auto drift = journal ? check_drift(*linux_fs(), ctx, *journal) : std::unexpected(journal.error());
      if (!drift || !drift->empty()) state.SkipWithError("drift found in an intact install");
    });
    double theirs = seconds_of([&] {
      run_tool(state, fmt::format("find '{}' '{}' -printf '%s %T@\\n' > /dev/null", t.src.string(), ctx.game_root.string()));
    });
    state.SetIterationTime(ours);
    figures.ratios.push_back(ours / theirs);
  }
  figures.report(state);
}

// Where the memory of a deploy or undeploy goes: the heap bytes per file of each structure that
// is alive at the peak, measured as the growth of the allocator's in-use bytes while it is built.
// The journal is made in memory (as a deploy of the tree would leave it) and read back from text.
void BM_MemoryPerFile(benchmark::State& state) {
  const Tree& t = tree();
  const double n = static_cast<double>(t.desired.size());
  InstallContext ctx = context_for(t.root / "game", DeployMethod::Hardlink);
  auto in_use = [] { return static_cast<double>(mallinfo2().uordblks); };
  for (auto _ : state) {
    std::string text;
    {
      Journal j = new_journal(ctx);
      for (const auto& d : t.desired) {
        DeployedFile f;
        f.root = d.root;
        f.rel = d.rel;
        f.target = ctx.game_root / d.rel;
        f.source = d.source;
        f.size = d.size;
        f.mod_ref = d.mod_ref;
        f.version_id = d.version_id;
        f.method = DeployMethod::Hardlink;
        f.modified_ms = 1765955700000;
        j.files.emplace(target_key(d.root, d.rel), std::move(f));
      }
      text = journal_bytes(j);
    }
    double base = in_use();
    auto journal = std::make_shared<const Journal>(decode_journal(text).value());
    state.counters["journal_text_b"] = static_cast<double>(text.size()) / n;
    state.counters["journal_b"] = (in_use() - base) / n;
    base = in_use();
    {
      DeployPlan plan = build_op_list(*linux_fs(), ctx, std::vector<Boxed<DesiredFile>>{}, journal, false).value();
      state.counters["removal_plan_b"] = (in_use() - base) / n;
      base = in_use();
      OpResultList results;
      for (const auto& op : plan.ops) results.push_back(OpResult{op.key, {}, {}, false, {}, {}, {}});
      state.counters["results_b"] = (in_use() - base) / n;
    }
    auto empty = std::make_shared<const Journal>(new_journal(ctx));
    base = in_use();
    {
      DeployPlan deploy = build_op_list(*linux_fs(), ctx, qv::bench::boxed(t.desired), empty, false).value();
      state.counters["deploy_plan_b"] = (in_use() - base) / n;
    }
  }
  state.counters["files"] = n;
}

// A deployed journal as a hard-link deploy of the bench tree leaves it, encoded, without the tree.
const std::string& journal_text() {
  static const std::string text = [] {
    Journal j;
    j.install_id = "bench";
    j.game_root = bench_root() / "work/game";
    j.deploy_id = "20261217T071500123Z-0a1b2c3d";
    j.updated_at = "2026-12-17T07:15:00.5+00:00";
    for (std::size_t i = 0; i < file_count(); ++i) {
      DeployedFile f;
      f.root = "game";
      f.rel = fmt::format("d{:03}/f{:06}.dat", i % 100, i);
      f.target = j.game_root / f.rel;
      f.source = bench_root() / "src" / f.rel;
      f.method = DeployMethod::Hardlink;
      f.size = 4096;
      f.modified_ms = 1765955700000 + static_cast<std::int64_t>(i);
      f.mod_ref = "bench/mod";
      f.version_id = "v1";
      f.requested = DeployMethod::Hardlink;
      j.files.emplace(target_key(f.root, f.rel), std::move(f));
    }
    for (int d = 0; d < 100; ++d) j.created_dirs.insert(j.game_root / fmt::format("d{:03}", d));
    return journal_bytes(j);
  }();
  return text;
}

void decode_bench(benchmark::State& state, std::expected<Journal, std::string> (*decode)(std::string_view)) {
  const std::string& text = journal_text();
  for (auto _ : state) {
    {
      auto j = decode(text);
      if (!j) state.SkipWithError(j.error().c_str());
      benchmark::DoNotOptimize(j);
      state.PauseTiming();  // freeing the records is no part of reading them
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["files"] = static_cast<double>(file_count());
  state.counters["journal_mib"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

// Reading deployed.json as the engine does.
void BM_DecodeJournal(benchmark::State& state) { decode_bench(state, decode_journal); }

}  // namespace

BENCHMARK(BM_MemoryPerFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanDeploy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployHardlink)
    ->ArgNames({"files", "tmpfs"})
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undeploy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriftOfIntactInstall)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJournal)->Iterations(5)->Unit(benchmark::kMillisecond);
