// Install rule evaluation at the largest inputs the package limits allow: 20,000 rules (folder
// rules with patterns, file rules, null targets) over 200,000 files. Peak memory is reported as
// the process's maximum resident size.
// BM_EvaluateOneFolderRule: the shape a deploy meets most, one folder rule placing every file of a
// version of 20,000 files (in the library's path order), over the recorded paths as the core
// passes them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/install_rules/install_evaluation.hpp"

namespace {

using namespace qv::manifest;

struct Input {
  std::vector<PackageFile> files;
  std::vector<InstallRule> rules;
  std::vector<ScopedInstallRule> scoped;
};

const Input& input() {
  static const Input in = [] {
    Input in;
    in.files.reserve(200000);
    for (int d = 0; d < 2000; ++d) {
      for (int f = 0; f < 100; ++f) {
        in.files.push_back({"Data/Pack" + std::to_string(d) + "/sub" + std::to_string(f % 4) + "/File" +
                            std::to_string(f) + (f % 3 ? ".dds" : ".yft")});
      }
    }
    for (int i = 0; i < 20000; ++i) {
      InstallRule rule;
      const int d = i % 2000;
      if (i % 10 == 0) {
        rule.from = *parse_rule_source("data/pack" + std::to_string(d) + "/");
        rule.to = *parse_install_target("mods:/pack" + std::to_string(d) + "/");
        rule.include = {"**/*.dds"};
        rule.exclude = {"sub3/**"};
      } else if (i % 10 == 1) {
        rule.from = *parse_rule_source("Data/Pack" + std::to_string(d) + "/sub1/File5.dds");
      } else {
        rule.from = *parse_rule_source("Data/Pack" + std::to_string(d) + "/sub" + std::to_string(i % 4) +
                                       "/File" + std::to_string(i % 100) + ".dds");
        rule.to = *parse_install_target("game:/x/" + std::to_string(i) + ".dds");
      }
      in.rules.push_back(std::move(rule));
    }
    in.scoped = scope_install_rules(in.rules, "/install", std::nullopt, std::nullopt);
    return in;
  }();
  return in;
}

void BM_EvaluateInstallRules(benchmark::State& state) {
  const auto& in = input();
  std::size_t entries = 0;
  for (auto _ : state) {
    auto result = evaluate_install_rules(in.scoped, in.files);
    entries = result.entries.size();
    benchmark::DoNotOptimize(result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_EvaluateInstallRules)->Unit(benchmark::kMillisecond);

void BM_EvaluateOneFolderRule(benchmark::State& state) {
  std::vector<std::string> owned;
  owned.reserve(20000);
  for (int i = 0; i < 20000; ++i) owned.push_back("Data/D" + std::to_string(i % 30) + "/File" + std::to_string(i) + ".bin");
  std::sort(owned.begin(), owned.end());
  const std::vector<std::string_view> paths(owned.begin(), owned.end());
  std::vector<InstallRule> rules(1);
  rules[0].from = *parse_rule_source("data/");
  rules[0].to = *parse_install_target("game:/mods/bulk/");
  const auto scoped = scope_install_rules(rules, "/install", std::nullopt, std::nullopt);
  std::size_t entries = 0;
  for (auto _ : state) {
    auto result = evaluate_install_rules(scoped, paths);
    entries = result.entries.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_EvaluateOneFolderRule)->Unit(benchmark::kMillisecond);

}  // namespace
