// Throughput of package path checking and glob matching over 200,000 package paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qv/manifest/install_rules/glob.hpp"
#include "qv/manifest/install_rules/package_path.hpp"

namespace {

constexpr std::size_t kPaths = 200000;

// A realistic mix: nested folders of several depths, many extensions, some upper case and some
// non-ASCII names.
const std::vector<std::string>& package_paths() {
  static const std::vector<std::string> paths = [] {
    const std::vector<std::string> folders = {
        "",          "textures/",        "textures/vehicles/", "models/vehicles/adder/", "scripts/",
        "scripts/lib/", "audio/sfx/weapons/", "ui/Fonts/",      "Data/Streams/x64/",      "docs/",
        "mods/update/x64/dlcpacks/", "Skins/Übersicht/"};
    const std::vector<std::string> exts = {".dds", ".ytd", ".yft", ".ydr", ".lua", ".asi", ".dll",
                                           ".txt", ".json", ".ogg", ".meta", ".xml", ".DDS", ".png"};
    const std::vector<std::string> stems = {"car", "Wheel_", "readme", "config", "hud-icon", "engine", "sound",
                                            "weapon_pistol", "tex", "Menu", "Straße"};
    std::mt19937 rng(42);
    std::vector<std::string> out;
    out.reserve(kPaths);
    for (std::size_t i = 0; i < kPaths; ++i) {
      std::string p = folders[rng() % folders.size()] + stems[rng() % stems.size()] + std::to_string(rng() % 1000) +
                      exts[rng() % exts.size()];
      out.push_back(std::move(p));
    }
    return out;
  }();
  return paths;
}

void BM_CheckRelativePath(benchmark::State& state) {
  const auto& paths = package_paths();
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& p : paths) ok += qv::manifest::check_relative_path(p).has_value();
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_CheckRelativePath)->Unit(benchmark::kMillisecond);

void BM_IsCodeFile(benchmark::State& state) {
  const auto& paths = package_paths();
  for (auto _ : state) {
    std::size_t code = 0;
    for (const auto& p : paths) code += qv::manifest::is_code_file(p);
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_IsCodeFile)->Unit(benchmark::kMillisecond);

const char* const kPatterns[] = {"*.dds", "**/*.{dds,ytd,yft}", "textures/**", "scripts/**/[a-m]*.lua",
                                 "{models,textures}/**/*.{ydr,ytd}"};

void BM_GlobMatch(benchmark::State& state) {
  const auto& paths = package_paths();
  auto glob = qv::manifest::Glob::compile(kPatterns[state.range(0)]).value();
  state.SetLabel(kPatterns[state.range(0)]);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const auto& p : paths) hits += glob.matches(p);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_GlobMatch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_GlobCompile(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* p : kPatterns) benchmark::DoNotOptimize(qv::manifest::Glob::compile(p));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kPatterns)));
}
BENCHMARK(BM_GlobCompile);

}  // namespace
