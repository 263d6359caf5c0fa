// The deploy interface's calls on the player's road, each timed alone over a library of many
// files: the first deploy into a game folder without them (the look for the game's files in the
// way, the preflight and the apply, beside `cp -al` of the staged tree), a deploy again over the
// deployed library (a new profile, the same files), the status (the deployed files with their
// staged sources, and the drift check) and the recovery check. Arguments: the number of files
// and the file system (0 the disk, 1 tmpfs; bench_folders.hpp). Every figure is the median of
// the iterations, in seconds.

#include "bench_folders.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/port.hpp"

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::deploy;

namespace {

struct NotRunning : GameRunningProbe {
  bool is_game_running(const InstallContext&) override { return false; }
};

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class R>
void must(const R& r, const char* what) {
  if (r) return;
  if constexpr (requires { r.error().message(); }) fmt::print(stderr, "{} failed: {}\n", what, r.error().message());
  else fmt::print(stderr, "{} failed: {}\n", what, r.error().to_text());
  std::abort();
}

// 100 files a mod, 20 files a folder.
core_types::CorePlan plan_of(const fs::path& staged, std::size_t n, bool make) {
  core_types::CorePlan plan;
  const std::string content(64, 'x');
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t mod = i / 100;
    const fs::path folder = staged / fmt::format("m{:05}", mod);
    const std::string rel = fmt::format("mods/m{:05}/d{:02}/f{:06}.rpf", mod, (i % 100) / 20, i);
    if (make) {
      fs::create_directories((folder / rel).parent_path());
      std::ofstream(folder / rel, std::ios::binary) << content;
    }
    core_types::PlannedFile f;
    f.origin = core_types::PlanPackageOrigin{core_types::RefParts{"owner", fmt::format("mod-{:05}", mod)},
                                             fmt::format("v{}", mod), folder, rel};
    f.size = content.size();
    plan.files[*check_target("game", rel)] = std::move(f);
  }
  return plan;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PortRoad(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool tmpfs = state.range(1) != 0;
  const fs::path root = bench::base_folder(tmpfs) / fmt::format("qv-port-bench-{}-{}", n, ::getpid());
  fs::remove_all(root);
  core_types::CorePlan plan = plan_of(root / "staged", n, true);
  std::vector<core_types::DeployTarget> targets;
  for (const auto& [t, f] : plan.files) targets.push_back(t);
  std::map<std::string, std::vector<double>> t;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const fs::path game = root / "game", staging = root / "staging", copy = root / "cp";
    fs::remove_all(game);
    fs::remove_all(staging);
    fs::remove_all(copy);
    fs::create_directories(game / "bin");
    std::ofstream(game / "bin/game.exe") << "GAME";
    ::sync();
    t["cp -al"].push_back(seconds_of([&] {
      if (std::system(fmt::format("cp -al '{}' '{}'", (root / "staged").string(), copy.string()).c_str()) != 0) std::abort();
    }));
    fs::remove_all(copy);
    ::sync();
    auto port = new_deploy_port(std::make_shared<NotRunning>());
    core_types::GameInstallRecord install{"bench", game, staging, core_types::DeployPreference::Auto};
    const std::map<core_types::TargetRoot, fs::path> roots{{core_types::TargetRoot::Game, game}};
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    plan.deploy_id = fmt::format("first-{}", round);
    plan.base_deploy_id.reset();
    plan.profile = "p1";
    {
      auto job = port->begin_job(install);
      t["first: recover"].push_back(seconds_of([&] { must(port->recover(install), "recover"); }));
      t["first: existing_originals"].push_back(
          seconds_of([&] { must(port->existing_originals(install, roots, targets), "existing_originals"); }));
      t["first: preflight"].push_back(seconds_of([&] { (void)port->preflight(plan, install); }));
      t["first: apply"].push_back(seconds_of([&] { must(port->apply_in_brief(std::make_shared<core_types::CorePlan>(plan), install, nullptr, cancel), "apply"); }));
    }
    t["first: total"].push_back(t["first: recover"].back() + t["first: existing_originals"].back() +
                                t["first: preflight"].back() + t["first: apply"].back());
    // Again over the deployed library: the same files under another profile.
    for (int again = 0; again < 2; ++again) {
      const std::string tag = again == 0 ? "again (new profile)" : "again (same)";
      std::optional<std::string> base;
      {
        auto job = port->begin_job(install);
        std::vector<double> parts;
        parts.push_back(seconds_of([&] { must(port->recover(install), "recover"); }));
        parts.push_back(seconds_of([&] {
          auto st = port->deployed_files(install);
          must(st, "deployed_files");
          base = st->deploy_id;
        }));
        parts.push_back(seconds_of([&] { must(port->drift(install), "drift"); }));
        plan.deploy_id = fmt::format("again-{}-{}", round, again);
        plan.base_deploy_id = base;
        plan.profile = again == 0 ? "p2" : "p2";
        parts.push_back(seconds_of([&] { (void)port->preflight(plan, install); }));
        parts.push_back(seconds_of([&] { must(port->apply_in_brief(std::make_shared<core_types::CorePlan>(plan), install, nullptr, cancel), "apply"); }));
        t[tag + ": recover"].push_back(parts[0]);
        t[tag + ": deployed_files"].push_back(parts[1]);
        t[tag + ": drift"].push_back(parts[2]);
        t[tag + ": preflight"].push_back(parts[3]);
        t[tag + ": apply"].push_back(parts[4]);
        double sum = 0;
        for (double p : parts) sum += p;
        t[tag + ": total"].push_back(sum);
      }
    }
    // The status outside a job: what is deployed, with its sources, and what drifted.
    t["status: deployed_files"].push_back(seconds_of([&] { must(port->deployed_files(install), "deployed_files"); }));
    t["status: drift"].push_back(seconds_of([&] { must(port->drift(install), "drift"); }));
    t["status: recover"].push_back(seconds_of([&] { must(port->recover(install), "recover"); }));
    // The engine's checks: the targets of the ops of a deploy of every file into an empty journal,
    // and the drift of the deployed journal on the caller's thread alone against its worker threads.
    {
      const InstallContext ctx = plan_install_context(*linux_fs(), install, plan);
      auto journal = load_journal_or_new(*linux_fs(), ctx);
      must(journal, "journal");
      core_types::CorePlan fresh_plan = plan;
      fresh_plan.changes.clear();
      Journal empty = *journal;
      empty.files.clear();
      auto ops = plan_core_files(*linux_fs(), ctx, fresh_plan, std::make_shared<const Journal>(std::move(empty)),
                                 port->engine().worker_threads());
      must(ops, "ops");
      t["check_op_targets"].push_back(
          seconds_of([&] { must(check_op_targets(*linux_fs(), ctx, ops->ops), "check_op_targets"); }));
      for (const unsigned threads : {1u, port->engine().worker_threads()}) {
        const std::string tag = threads == 1 ? "one thread" : "worker threads";
        t["check_drift, " + tag].push_back(
            seconds_of([&] { must(check_drift(*linux_fs(), ctx, *journal, threads), "check_drift"); }));
      }
    }
    // The look for the game's files in the way of targets the game folder holds already, none deployed.
    t["originals, all there: existing_originals"].push_back(seconds_of([&] {
      std::vector<core_types::DeployTarget> none;
      core_types::GameInstallRecord other{"other", game, root / "staging-other", core_types::DeployPreference::Auto};
      must(port->existing_originals(other, roots, targets), "existing_originals");
    }));
  }
  fmt::print(stderr, "port road, {} files, {}:\n", n, tmpfs ? "tmpfs" : "disk");
  for (const auto& [name, v] : t) {
    fmt::print(stderr, "  {:<45} {:.4f} s\n", name, median(v));
    state.counters[name] = median(v);
  }
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(BM_PortRoad)
    ->ArgNames({"files", "tmpfs"})
    ->Args({20000, 1})
    ->Args({100000, 1})
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
