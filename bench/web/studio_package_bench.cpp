// The studio's package tools: the folder scan of a 20,000-entry tree against
// `find DIR -printf '%s %p\n' | sort`, and the package build of a folder of about 1 GiB in 10,000
// files against `zip -r -6` of the same folder. Each pair runs on the same files, so the ratio of
// their times is the comparison.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench_files.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/platform/json/parse.hpp"

namespace fs = std::filesystem;
using qv::bench::bench_dir;

namespace {

// 100 folders of 199 small files each: 20,000 entries, the most a scan takes.
const fs::path& scan_tree() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir() / "studio-scan";
    if (!fs::exists(d / "d99" / "f198.txt")) {
      fs::remove_all(d);
      for (int f = 0; f < 100; ++f) {
        fs::create_directories(d / fmt::format("d{:02}", f));
        for (int i = 0; i < 199; ++i) std::ofstream(d / fmt::format("d{:02}", f) / fmt::format("f{:03}.txt", i)) << i;
      }
    }
    return d;
  }();
  return dir;
}

// The archive benchmark's folder of about 1 GiB in 10,000 files, made here when it is missing.
const fs::path& gib_folder() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir() / "gib";
    if (!fs::exists(d / "d99")) {
      fs::remove_all(d);
      fs::create_directories(d);
      qv::bench::fill_gib(d);
    }
    return d;
  }();
  return dir;
}

void BM_ScanPackageFolder_20000(benchmark::State& state) {
  const auto& dir = scan_tree();
  for (auto _ : state) {
    auto listing = qv::backend::scan_package_folder(dir);
    if (!listing || listing->size() != 20000) {
      state.SkipWithError("the scan did not list 20,000 entries");
      break;
    }
    benchmark::DoNotOptimize(listing);
  }
}

void BM_FindSortTool_20000(benchmark::State& state) {
  const auto& dir = scan_tree();
  for (auto _ : state) {
    std::system(fmt::format("find '{}' -printf '%s %p\\n' | sort > /dev/null", dir.string()).c_str());
  }
}

void BM_BuildStudioPackage_1GiB10000(benchmark::State& state) {
  const auto& dir = gib_folder();
  const auto manifest = qv::json::parse(
      R"({"id":"me/bench","name":"Bench","version":"1.0.0","kind":"asset-pack","summary":"s","authors":[{"name":"me"}],)"
      R"("license":"MIT","categories":["tools"],"game":{"id":"gta6","builds":["1.0.120.0"]}})");
  const std::vector<qv::backend::RootMapping> mappings{{"", "mods:/"}};
  const fs::path builds = bench_dir() / "studio-builds";
  for (auto _ : state) {
    auto built = qv::backend::build_studio_package(dir.string(), mappings, *manifest, builds);
    if (!built) {
      state.SkipWithError(built.error().message.c_str());
      break;
    }
  }
  fs::remove_all(builds);
}

void BM_ZipTool_1GiB10000(benchmark::State& state) { qv::bench::write_with_zip(state, gib_folder()); }

}  // namespace

BENCHMARK(BM_ScanPackageFolder_20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSortTool_20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildStudioPackage_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZipTool_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
