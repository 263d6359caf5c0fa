// The demo's read of a picked package (its tree and root manifest, under the package limits)
// against `unzip -l` listing the same ZIP. The archive holds QV_BENCH_DEMO_ENTRIES entries
// (default 20,000; the demo accepts up to 200,000) in 100 folders plus a root "quorvel.json";
// the ratio of the two times is the comparison. Fixtures live under $QV_BENCH_DIR.
#include "bench_files.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include <fmt/format.h>

#include "qv/archive/zip/zip_writer.hpp"
#include "qv/demo/demo_file_operations.hpp"

namespace fs = std::filesystem;
using qv::bench::bench_dir;

namespace {

std::size_t listing_entries() {
  if (const char* text = std::getenv("QV_BENCH_DEMO_ENTRIES")) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > 0) return static_cast<std::size_t>(value);
  }
  return 20'000;
}

const fs::path& listing_zip() {
  static const fs::path path = [] {
    const std::size_t entries = listing_entries();
    const fs::path p = bench_dir() / fmt::format("demo-listing-{}.zip", entries);
    if (fs::exists(p)) return p;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    qv::archive::zip::ZipWriter zip(fd);
    qv::archive::zip::EntrySettings stored;
    stored.method = qv::archive::zip::Method::Stored;
    const std::string manifest = R"({"id":"bench/listing","name":"Listing","version":"1.0.0","kind":"asset-pack"})";
    (void)zip.start_entry("quorvel.json", stored);
    (void)zip.write(std::as_bytes(std::span(manifest.data(), manifest.size())));
    (void)zip.finish_entry();
    const std::string body(64, 'x');
    for (std::size_t i = 1; i < entries; ++i) {
      (void)zip.start_entry(fmt::format("mods/d{:03}/file{:06}.meta", i % 100, i), stored);
      (void)zip.write(std::as_bytes(std::span(body.data(), body.size())));
      (void)zip.finish_entry();
    }
    (void)zip.finish();
    ::close(fd);
    return p;
  }();
  return path;
}

void BM_DemoReadPackageListing(benchmark::State& state) {
  const fs::path& zip = listing_zip();
  for (auto _ : state) {
    auto listing = qv::demo::demo_read_package_listing(zip);
    if (!listing || !listing->manifest) state.SkipWithError("the listing failed");
    benchmark::DoNotOptimize(listing);
  }
  state.counters["entries"] = static_cast<double>(listing_entries());
}

void BM_UnzipList(benchmark::State& state) {
  const fs::path& zip = listing_zip();
  const std::string command = fmt::format("unzip -l '{}' > /dev/null", zip.string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip -l failed");
  }
  state.counters["entries"] = static_cast<double>(listing_entries());
}

}  // namespace

BENCHMARK(BM_DemoReadPackageListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipList)->Unit(benchmark::kMillisecond)->UseRealTime();
