// Inspection of a package before a studio publish (open the archive, read the manifest, hash the
// whole file with SHA-256 and BLAKE3 in one streamed pass) against the two tools that give the
// same digests, `sha256sum` and `b3sum`, run one after the other on the same file. The tools' time
// is measured once and each inspection reports "ratio_vs_tools" (inspection time / tool time) and
// the growth of the peak resident memory, which stays flat whatever the file's size. The package
// holds a manifest and one stored entry of random bytes; its size is $QV_BENCH_PUBLISH_MIB
// (default 256 MiB; 2048 for the 2 GiB figure). Fixtures live under $QV_BENCH_DIR.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_files.hpp"
#include "process_memory.hpp"
#include "qv/archive/zip/zip_writer.hpp"
#include "qv/backend/studio/studio_publish_steps.hpp"

namespace fs = std::filesystem;

namespace {

std::uint64_t package_mib() {
  const char* text = std::getenv("QV_BENCH_PUBLISH_MIB");
  const long mib = text != nullptr ? std::strtol(text, nullptr, 10) : 256;
  return mib > 0 ? static_cast<std::uint64_t>(mib) : 256;
}

// A ".qorv" with a manifest and one stored entry of random bytes, written once per size.
const fs::path& publish_package() {
  static const fs::path path = [] {
    const std::uint64_t size = package_mib() << 20;
    const fs::path p = qv::bench::bench_dir() / fmt::format("publish-{}mib.qorv", package_mib());
    if (fs::exists(p) && fs::file_size(p) > size) return p;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    qv::archive::zip::ZipWriter zip(fd);
    qv::archive::zip::EntrySettings stored;
    stored.method = qv::archive::zip::Method::Stored;
    const std::string manifest =
        R"({"schemaVersion":3,"id":"me/bench","name":"Bench","version":"1.0.0","kind":"asset-pack","summary":"s",)"
        R"("authors":[{"name":"me"}],"license":"MIT","categories":["tools"],"install":[{"from":"content/","to":"mods:/"}],)"
        R"("game":{"id":"gta6","builds":">=1.0.120"}})";
    (void)zip.start_entry("quorvel.json", stored);
    (void)zip.write(std::as_bytes(std::span(manifest.data(), manifest.size())));
    (void)zip.finish_entry();
    (void)zip.start_entry("content/data.bin", stored);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::uint64_t written = 0; written < size; written += 1 << 20) {
      for (auto& word : block) word = random();
      (void)zip.write(std::as_bytes(std::span(block)));
    }
    (void)zip.finish_entry();
    (void)zip.finish();
    ::close(fd);
    return p;
  }();
  return path;
}

double tools_seconds() {
  static const double seconds = [] {
    const std::string file = "'" + publish_package().string() + "'";
    const auto start = std::chrono::steady_clock::now();
    (void)qv::bench::run_command("sha256sum " + file + " && b3sum " + file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_InspectUploadPackage(benchmark::State& state) {
  const fs::path& file = publish_package();
  const double tools = tools_seconds();
  double total = 0;
  double peak_mib = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    peak_mib = std::max(peak_mib, qv::bench::peak_growth_mib([&] {
      auto info = qv::backend::inspect_upload_package(file);
      if (!info || !info->version) state.SkipWithError("the package did not inspect");
      benchmark::DoNotOptimize(info);
    }));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio_vs_tools"] = total / static_cast<double>(state.iterations()) / tools;
  state.counters["peak_growth_mib"] = peak_mib;
  state.counters["package_mib"] = static_cast<double>(package_mib());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_Sha256sumThenB3sum(benchmark::State& state) {
  const std::string file = "'" + publish_package().string() + "'";
  for (auto _ : state) benchmark::DoNotOptimize(qv::bench::run_command("sha256sum " + file + " && b3sum " + file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(publish_package())));
}

}  // namespace

BENCHMARK(BM_InspectUploadPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sumThenB3sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
