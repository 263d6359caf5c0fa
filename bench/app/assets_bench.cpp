// Serving the embedded web interface: the perfect-hash lookup plus the Brotli decode of every
// file, against the brotli command-line tool decoding the same streams (one process for all, each
// file written beside its stream).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/shell_core/asset_table.hpp"
#include "qv/shell_core/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;

void BM_TableLoadEveryFile(benchmark::State& state) {
  qv::shell_core::AssetProvider assets(qv::shell_core::embedded_asset_table());
  const auto entries = assets.table().assets.entries;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& [key, stream] : entries) {
      auto file = assets.load(key);
      bytes += file ? file->size() : 0;
      benchmark::DoNotOptimize(file);
    }
  }
  state.counters["files"] = static_cast<double>(entries.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TableLoadEveryFile)->Unit(benchmark::kMillisecond);

void BM_BrotliToolEveryFile(benchmark::State& state) {
  qv::shell_core::AssetProvider assets(qv::shell_core::embedded_asset_table());
  fs::path dir = fs::temp_directory_path() / ("qv-assets-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string command = "brotli -d -f -k";
  int i = 0;
  for (const auto& [key, stream] : assets.table().assets.entries) {
    fs::path file = dir / (std::to_string(i++) + ".br");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    command += " " + file.string();
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("brotli -d failed (is the brotli tool installed?)");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_BrotliToolEveryFile)->Unit(benchmark::kMillisecond);

}  // namespace
