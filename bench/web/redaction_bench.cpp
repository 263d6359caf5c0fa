// Report text cleaning: redact_report_text over 64 log tails of 24,000 bytes (the support
// bundle's worst case), against `perl -pe` running the same patterns over the same text. The
// patterns are compiled once; the perl figure includes its start-up, once per batch of 64 tails.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/diagnostics/redaction.hpp"

namespace {

// Log-like lines with a share of paths, e-mail addresses, tokens, addresses and signed URLs.
std::vector<std::string> make_tails() {
  std::mt19937 rng(7);
  const std::vector<std::string> lines = {
      "[2026-12-15 10:00:01][qv_core::deploy][INFO] deployed 42 files into the game folder\n",
      "[2026-12-15 10:00:02][qv_net::client][WARN] GET https://cdn.example.test/p/a.zip?sig=abcdef0123&exp=17 failed\n",
      "[2026-12-15 10:00:03][loader][INFO] Loaded plugin: maker1/fast-cars/FastCars.dll from C:\\Users\\Some Name\\Mods\n",
      "[2026-12-15 10:00:04][auth][DEBUG] header Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2lnbmF0dXJl\n",
      "[2026-12-15 10:00:05][net][INFO] connected to 192.168.1.20 for player someone@example.org\n",
      "[2026-12-15 10:00:06][game][INFO] \x1b[32mready\x1b[0m build 1.0.2372.0 with key qvp_0123456789abcdef\n",
      "[2026-12-15 10:00:07][store][INFO] library opened in 12 ms, schema 4, 318 mods, profile Default\n",
      "[2026-12-15 10:00:08][game][INFO] Grand Theft Auto VI — résumé des modifications chargées: 17 ✓\n",
  };
  std::vector<std::string> tails;
  for (int t = 0; t < 64; ++t) {
    std::string text;
    while (text.size() < 24'000) text += lines[rng() % lines.size()];
    text.resize(24'000);
    tails.push_back(std::move(text));
  }
  return tails;
}

const std::vector<std::string>& tails() {
  static const std::vector<std::string> t = make_tails();
  return t;
}

void BM_RedactReportText(benchmark::State& state) {
  qv::diagnostics::redact_report_text("warm up the patterns");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& tail : tails()) {
      auto out = qv::diagnostics::redact_report_text(tail);
      benchmark::DoNotOptimize(out);
      bytes += tail.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RedactReportText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerlSamePatterns(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "qv-redaction-bench.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& tail : tails()) out << tail;
  }
  const std::string script = R"PERL(
s/\x1b\[[0-?]*[ -\/]*[@-~]//g;
s{(?:[a-z]:[\\/]+(?:users|documents and settings)[\\/]+[^\\/\r\n:*?<>|]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+|\bbearer\s+[\w.~+/=-]+|\beyJ[\w-]{4,}\.[\w-]{4,}\.[\w-]{4,}|\b(?:qvp|sk|pk|hf|ghp|npm|xoxb|xoxp)_[\w-]{8,}|\b(?:\d{1,3}\.){3}\d{1,3}\b)}{<redacted>}gi;
s/[\x00-\x08\x0b-\x1f\x7f-\x9f]//g;
)PERL";
  const auto script_file = std::filesystem::temp_directory_path() / "qv-redaction-bench.pl";
  std::ofstream(script_file) << script;
  const std::string command = fmt::format("perl -CSD -p '{}' '{}' > /dev/null", script_file.string(), file.string());
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("perl failed");
      break;
    }
    bytes += 64 * 24'000;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  std::filesystem::remove(file);
  std::filesystem::remove(script_file);
}
BENCHMARK(BM_PerlSamePatterns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
