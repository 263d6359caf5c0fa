// Package archive throughput: hashing against openssl dgst, sha256sum and b3sum, extraction
// against unzip, writing against zip. Each pair of benchmarks runs on the same data, so the ratio
// of their times is the comparison. The fixtures live under $QV_BENCH_DIR (default: the system's
// temporary folder). Extraction and writing use every processor the process may run on: run the
// whole program under `taskset -c 0` for the one-core figures.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <blake3.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qv/archive/extract.hpp"
#include "qv/archive/hash.hpp"
#include "qv/archive/package.hpp"
#include "qv/archive/writer.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "bench_files.hpp"

namespace fs = std::filesystem;
using namespace qv::archive;
using qv::bench::bench_dir;
using qv::bench::fill_gib;
using qv::bench::write_random;
using qv::bench::write_text;
using qv::bench::write_with_zip;

namespace {

const fs::path& one_gib_file() {
  static const fs::path path = [] {
    const fs::path p = bench_dir() / "hash-1gib.bin";
    if (!fs::exists(p) || fs::file_size(p) != (1ull << 30)) write_random(p, 1ull << 30, 1);
    return p;
  }();
  return path;
}

// A package made by the zip tool from a folder filled by `fill`.
fs::path package(const std::string& name, void (*fill)(const fs::path&)) {
  const fs::path dir = bench_dir() / name;
  const fs::path zip = bench_dir() / (name + ".zip");
  if (!fs::exists(zip)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fill(dir);
    std::system(fmt::format("cd '{}' && zip -q -r -6 '{}' .", dir.string(), zip.string()).c_str());
  }
  return zip;
}

void fill_small(const fs::path& dir) {
  for (int i = 0; i < 10000; ++i) {
    const fs::path sub = dir / fmt::format("d{:02}", i % 50);
    fs::create_directories(sub);
    write_text(sub / fmt::format("f{:05}.txt", i), 200 + (i * 37) % 4000, static_cast<std::uint32_t>(i));
  }
}

void fill_large(const fs::path& dir) {
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) {
      write_random(dir / fmt::format("big{}.rpf", i), 40ull << 20, static_cast<std::uint32_t>(i));
    } else {
      write_text(dir / fmt::format("big{}.meta", i), 40u << 20, static_cast<std::uint32_t>(i));
    }
  }
}

void BM_HashFile_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) {
    auto h = hash_file_with_progress(file, nullptr);
    if (!h) state.SkipWithError(h.error().message().c_str());
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

// Both digests on one thread from one 256 KiB buffer, the hashing's simplest form: what the
// program's BLAKE3 helper thread saves.
void BM_HashFileOneBufferOneThread_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  std::vector<std::byte> buffer(kHashBlockBytes);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    qv::platform::Sha256 sha;
    blake3_hasher b3;
    blake3_hasher_init(&b3);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      sha.update(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n)));
      blake3_hasher_update(&b3, buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::array<std::uint8_t, BLAKE3_OUT_LEN> b3_digest{};
    blake3_hasher_finalize(&b3, b3_digest.data(), b3_digest.size());
    benchmark::DoNotOptimize(sha.finish());
    benchmark::DoNotOptimize(b3_digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

// The first hash a process makes, as a one-shot tool or the program's first install makes it: each
// iteration hashes in a new child process, so that nothing an earlier hash left in the allocator
// (the memory it freed, the thresholds it raised) is in its favour; compare with the tools, which
// start a process too.
void BM_HashFileFirstInProcess_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) _exit(hash_file_with_progress(file, nullptr) ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("the child's hash failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

// SHA-256 alone, as the studio's package checks hash.
void BM_HashFileSha256Only_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) {
    auto h = hash_file(file);
    if (!h) state.SkipWithError(h.error().message().c_str());
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

void BM_Sha256sumTool_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) benchmark::DoNotOptimize(qv::bench::run_command("sha256sum '" + file.string() + "'"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

void BM_OpensslDgstTool_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) benchmark::DoNotOptimize(qv::bench::run_command("openssl dgst -sha256 '" + file.string() + "'"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

void BM_B3sumTool_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) benchmark::DoNotOptimize(qv::bench::run_command("b3sum '" + file.string() + "'"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

void BM_B3sumToolOneThread_1GiB(benchmark::State& state) {
  const auto& file = one_gib_file();
  for (auto _ : state) benchmark::DoNotOptimize(qv::bench::run_command("b3sum --num-threads 1 '" + file.string() + "'"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
}

// A 2 GiB file hashes in constant memory and agrees with sha256sum and b3sum.
void BM_HashMatchesTools_2GiB(benchmark::State& state) {
  const fs::path file = bench_dir() / "hash-2gib.bin";
  if (!fs::exists(file) || fs::file_size(file) != (2ull << 30)) write_random(file, 2ull << 30, 2);
  for (auto _ : state) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto h = hash_file_with_progress(file, nullptr);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    state.PauseTiming();
    if (!h) {
      state.SkipWithError(h.error().message().c_str());
      break;
    }
    const std::string sha = qv::bench::run_command("sha256sum '" + file.string() + "'").substr(0, 64);
    const std::string b3 = qv::bench::run_command("b3sum '" + file.string() + "'").substr(0, 64);
    if (sha != h->sha256 || b3 != h->blake3) state.SkipWithError("digests differ from sha256sum/b3sum");
    state.counters["max_rss_growth_kib"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss);
    state.ResumeTiming();
  }
}

void extract_with_us(benchmark::State& state, const fs::path& zip) {
  const fs::path dest = bench_dir() / "out-qv";
  for (auto _ : state) {
    state.PauseTiming();
    (void)remove_folder_tree(dest);
    state.ResumeTiming();
    auto pkg = open_package_archive(zip, standard_limits());
    if (!pkg) {
      state.SkipWithError(pkg.error().message().c_str());
      break;
    }
    auto r = extract_package(*pkg, dest, nullptr);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
  }
  (void)remove_folder_tree(dest);
}

void extract_with_unzip(benchmark::State& state, const fs::path& zip) {
  const fs::path dest = bench_dir() / "out-unzip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    std::system(fmt::format("unzip -q -o '{}' -d '{}'", zip.string(), dest.string()).c_str());
  }
  fs::remove_all(dest);
}

void BM_Extract_10000Small(benchmark::State& state) { extract_with_us(state, package("small", fill_small)); }
void BM_UnzipTool_10000Small(benchmark::State& state) { extract_with_unzip(state, package("small", fill_small)); }
void BM_Extract_1GiB10000(benchmark::State& state) { extract_with_us(state, package("gib", fill_gib)); }
void BM_UnzipTool_1GiB10000(benchmark::State& state) { extract_with_unzip(state, package("gib", fill_gib)); }
void BM_Extract_10Large(benchmark::State& state) { extract_with_us(state, package("large", fill_large)); }
void BM_UnzipTool_10Large(benchmark::State& state) { extract_with_unzip(state, package("large", fill_large)); }

// The folder of 10,000 small files, packaged by our writer and by `zip -r -6`.
const fs::path& small_folder() {
  static const fs::path dir = [] {
    package("small", fill_small);
    return bench_dir() / "small";
  }();
  return dir;
}

void write_with_us(benchmark::State& state, const fs::path& dir) {
  std::vector<WriterEntry> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) entries.push_back({fs::relative(e.path(), dir).generic_string(), FileSource{e.path()}});
  }
  const fs::path out = bench_dir() / "written.qorv";
  for (auto _ : state) {
    auto r = write_package("{}", entries, out, {});
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
  }
  fs::remove(out);
}


// The folder of about 1 GiB in 10,000 files.
const fs::path& gib_folder() {
  static const fs::path dir = [] {
    package("gib", fill_gib);
    return bench_dir() / "gib";
  }();
  return dir;
}

void BM_WritePackage_10000Small(benchmark::State& state) { write_with_us(state, small_folder()); }
void BM_ZipTool_10000Small(benchmark::State& state) { write_with_zip(state, small_folder()); }
void BM_WritePackage_1GiB10000(benchmark::State& state) { write_with_us(state, gib_folder()); }
void BM_ZipTool_1GiB10000(benchmark::State& state) { write_with_zip(state, gib_folder()); }

}  // namespace

BENCHMARK(BM_WritePackage_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZipTool_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Extract_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnzipTool_1GiB10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WritePackage_10000Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTool_10000Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashFile_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashFileOneBufferOneThread_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashFileFirstInProcess_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashFileSha256Only_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslDgstTool_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sumTool_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumTool_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumToolOneThread_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashMatchesTools_2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Extract_10000Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTool_10000Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract_10Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTool_10Large)->Unit(benchmark::kMillisecond)->UseRealTime();
