// The requirement checks of a large profile: 5,000 enabled mods, each needing the one before it and
// one in a hundred declaring a conflict with another mod of the profile.
// BM_RequirementChecks: `solve_requirements` as a deploy preview runs it; the declared conflicts
// are tested only for the pairs where one side names the other.
// BM_ConflictTestOfEveryPair: `declared_conflict_between` for every pair of the same mods, what a
// test of every pair adds to the checks above.
// BM_RequirementChecksUntied: the same 5,000 mods without any dependency or conflict; the checks
// of the mods against one another are skipped there.
// BM_GatherUntiedMods: what gathering those untied mods for the skipped checks costs.
#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/core/deploy/requirement_checks.hpp"
#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/solver_helpers.hpp"
#include "qv/manifest/manifest_reader.hpp"

using namespace qv;

namespace {

constexpr std::size_t kMods = 5'000;

manifest::Manifest manifest_of(std::size_t mod) {
  std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"bench/mod-{0:04}","name":"Mod {0}","version":"1.0.0","summary":"s","authors":[],)"
      R"("license":"MIT","kind":"asset-pack","categories":["tools"],"game":["gta6","^1.0"],)"
      R"("install":[{{"from":"data/","to":"game:/Data/"}}]}})",
      mod);
  return *manifest::deserialize_manifest(text);
}

manifest::RefParts ref_of(std::size_t mod) { return manifest::RefParts{"bench", fmt::format("mod-{:04}", mod)}; }

struct Profile {
  std::list<core_types::StoredVersion> versions;
  std::vector<core_types::StoredVersionFile> no_files;
  manifest::OptionValues no_values;
  std::vector<core::VersionView> views;
};

const Profile& profile(bool tied) {
  auto make = [](bool with_relations) {
    Profile p;
    for (std::size_t m = 0; m < kMods; ++m) {
      auto& v = p.versions.emplace_back();
      v.id = fmt::format("v-{:04}", m);
      v.mod_ref = ref_of(m);
      v.version = *platform::Version::parse("1.0.0");
      v.manifest = manifest_of(m);
      if (with_relations && m > 0) {
        v.manifest.dependencies.push_back(manifest::Dependency{manifest::DependencyId::of_mod(ref_of(m - 1)),
                                                               *manifest::parse_version_range("^1.0"), false});
      }
      if (with_relations && m % 100 == 0) {
        v.manifest.conflicts.push_back(manifest::Conflict{manifest::DependencyId::of_mod(ref_of((m + 37) % kMods)),
                                                          manifest::any_version_requirement(), std::nullopt});
      }
      p.views.push_back(core::VersionView{&v, &p.no_files, &p.no_values, {}, {}});
    }
    return p;
  };
  static const Profile with = make(true);
  static const Profile without = make(false);
  return tied ? with : without;
}

void run_checks(benchmark::State& state, bool tied) {
  const Profile& p = profile(tied);
  core_types::StoredInstall install;
  install.id = "bench";
  gsd::model::Gsd definition;
  std::size_t issues = 0;
  for (auto _ : state) {
    auto found = core::solve_requirements(p.views, install, definition, {});
    issues = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["issues"] = static_cast<double>(issues);
}

void BM_RequirementChecks(benchmark::State& state) { run_checks(state, true); }
void BM_RequirementChecksUntied(benchmark::State& state) { run_checks(state, false); }

std::map<manifest::RefParts, core::InstalledPackage> gathered(const Profile& p) {
  std::map<manifest::RefParts, core::InstalledPackage> items;
  for (const auto& view : p.views) items.insert_or_assign(view.version->mod_ref, core::solver_item_from_installed(*view.version));
  return items;
}

void BM_ConflictTestOfEveryPair(benchmark::State& state) {
  const auto items = gathered(profile(true));
  std::vector<const core::InstalledPackage*> all;
  for (const auto& [ref, item] : items) all.push_back(&item);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (std::size_t a = 0; a < all.size(); ++a) {
      for (std::size_t b = a + 1; b < all.size(); ++b) {
        if (core::declared_conflict_between(*all[a], *all[b])) ++found;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["conflicts"] = static_cast<double>(found);
}

void BM_GatherUntiedMods(benchmark::State& state) {
  const Profile& p = profile(false);
  for (auto _ : state) {
    auto items = gathered(p);
    benchmark::DoNotOptimize(items);
  }
}

}  // namespace

BENCHMARK(BM_RequirementChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConflictTestOfEveryPair)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RequirementChecksUntied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherUntiedMods)->Unit(benchmark::kMillisecond);
