#pragma once
// Files the benchmarks work on, made under $QV_BENCH_DIR (default: a folder in the system's
// temporary folder) and kept there for later runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace qv::bench {

namespace fs = std::filesystem;

// What a shell command prints on its standard output (the tool compared against).
inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

inline fs::path bench_dir() {
  const char* env = std::getenv("QV_BENCH_DIR");
  fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "qv-archive-bench";
  fs::create_directories(dir);
  return dir;
}

inline void write_random(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(seed);
  std::string block(1 << 20, '\0');
  for (std::uint64_t done = 0; done < size;) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(block.data() + i, &v, 8);
    }
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Text-like content that compresses the way mod files usually do.
inline void write_text(const fs::path& path, std::size_t size, std::uint32_t seed) {
  static const char* kWords[] = {"vehicle", "handling", "model", "texture", "script", "0.125", "true", "{", "}", "\n"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % 10];
    text += ' ';
  }
  text.resize(size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// 10,000 files of 8 KiB to 208 KiB, about 1 GiB in all: three in four text-like, one in four
// random bytes, in 100 folders.
inline void fill_gib(const fs::path& dir) {
  for (int i = 0; i < 10000; ++i) {
    const fs::path sub = dir / fmt::format("d{:02}", i % 100);
    fs::create_directories(sub);
    const std::size_t size = (8u << 10) + (static_cast<std::size_t>(i) * 7919u) % (200u << 10);
    if (i % 4 == 3) {
      write_random(sub / fmt::format("f{:05}.bin", i), size, static_cast<std::uint32_t>(i));
    } else {
      write_text(sub / fmt::format("f{:05}.xml", i), size, static_cast<std::uint32_t>(i));
    }
  }
}

// `zip -q -r -6` of the folder, timed; the zip file is removed before each run.
inline void write_with_zip(benchmark::State& state, const fs::path& dir) {
  const fs::path out = bench_dir() / "zip-tool.zip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    std::system(fmt::format("cd '{}' && zip -q -r -6 '{}' .", dir.string(), out.string()).c_str());
  }
  fs::remove(out);
}

}  // namespace qv::bench
