// Update package verification: minisign verification of a 100 MiB package (the prehashed "ED"
// form minisign writes by default) with the program's verifier, against Debian's `minisign -V`
// verifying the same files (its figure includes its process start, once per verification).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "bench_files.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/shell_core/minisign.hpp"

namespace {

namespace fs = std::filesystem;

struct Package {
  fs::path file, pub, sig;
  qv::shell_core::minisign::PublicKey key;
  qv::shell_core::minisign::Signature signature;
};

const Package& package() {
  static const Package p = [] {
    Package out;
    fs::path dir = qv::bench::bench_dir() / "minisign";
    fs::create_directories(dir);
    out.file = dir / "package.bin";
    out.pub = dir / "package.pub";
    out.sig = dir / "package.bin.minisig";
    qv::bench::write_random(out.file, 100ull << 20, 11);
    auto secret = qv::shell_core::minisign::generate_key();
    auto data = *qv::platform::read_file(out.file);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    std::ofstream(out.pub) << qv::shell_core::minisign::public_key_file(secret);
    std::ofstream(out.sig) << qv::shell_core::minisign::sign(secret, bytes, "timestamp:1\tfile:package.bin");
    out.key = *qv::shell_core::minisign::parse_public_key(qv::shell_core::minisign::public_key_file(secret));
    out.signature = *qv::shell_core::minisign::parse_signature(*qv::platform::read_file(out.sig));
    return out;
  }();
  return p;
}

void BM_VerifyPackage(benchmark::State& state) {
  const auto& p = package();
  for (auto _ : state) {
    auto ok = qv::shell_core::minisign::verify_file(p.key, p.signature, p.file);
    if (!ok) state.SkipWithError(ok.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (100ll << 20));
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MinisignTool(benchmark::State& state) {
  const auto& p = package();
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) {
    state.SkipWithError("minisign is not installed");
    return;
  }
  const std::string cmd = "minisign -Vq -p '" + p.pub.string() + "' -m '" + p.file.string() + "' -x '" + p.sig.string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("minisign refused the signature");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (100ll << 20));
}
BENCHMARK(BM_MinisignTool)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
