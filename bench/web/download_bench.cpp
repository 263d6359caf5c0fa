// Downloading a 1 GiB file from a loopback server: the download manager against `curl -o` of the
// same address (compare the two times), with the process's peak memory; and the same download
// under a 50 MB/s limit, reported as the achieved rate over the limit. Also the check of a finished
// download's file against `openssl dgst -sha256` (the file is under $TMPDIR).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/downloads/download_verification.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace {

constexpr std::uint64_t kSize = 1ull << 30;
constexpr std::size_t kBlock = 1 << 20;

const std::string& block() {
  static const std::string b = [] {
    std::string s(kBlock, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return s;
  }();
  return b;
}

struct Server {
  httplib::Server srv;
  std::thread thread;
  int port = 0;
  qv::core_types::Digest sha{};
  Server() {
    qv::platform::Sha256 h;
    for (std::uint64_t i = 0; i < kSize / kBlock; ++i) h.update(block());
    sha = h.finish();
    srv.Get("/big.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSize, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t at = offset % kBlock;
                                 const std::size_t n = std::min(length, kBlock - at);
                                 return sink.write(block().data() + at, n);
                               });
    });
    port = srv.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    srv.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin?sig=bench"; }
};

Server& server() {
  static Server s;
  return s;
}

std::filesystem::path scratch() {
  auto dir = std::filesystem::temp_directory_path() / ("qv-download-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

double peak_rss_mib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void download_once(benchmark::State& state, std::optional<std::uint64_t> limit) {
  auto& s = server();
  const auto dir = scratch();
  qv::platform::Runtime rt(2, 4);
  qv::net::DownloadConfig config;
  config.bandwidth_limit = limit;
  qv::net::DownloadDeps deps;
  deps.http = qv::net::ApiHttpClient{std::make_shared<qv::platform::http::Client>(), rt.transfer_executor()};
  deps.tasks = rt.executor();
  auto queue = qv::net::DownloadQueue::create(config, std::move(deps));
  for (auto _ : state) {
    std::filesystem::remove(dir / "big.bin");
    qv::core::DownloadRequest r;
    r.url = qv::core_types::SecretText(s.url());
    r.file_name = "big.bin";
    r.sha256 = s.sha;
    r.size = kSize;
    r.expires_at = qv::platform::now() + std::chrono::hours(1);
    r.folder = dir;
    r.mod_ref = *qv::manifest::RefParts::from_text("aa/bb");
    r.name = "Big";
    r.version_id = "v";
    r.version = *qv::platform::Version::parse("1.0.0");
    auto id = queue->enqueue(r);
    auto path = queue->wait(*id, nullptr);
    if (!path) state.SkipWithError(path.error().message().c_str());
    (void)queue->remove(*id);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  if (limit) {
    state.counters["rate_over_limit"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kSize) / static_cast<double>(*limit), benchmark::Counter::kIsRate);
  }
  std::filesystem::remove_all(dir);
}

void BM_DownloadManager_1GiB(benchmark::State& state) { download_once(state, std::nullopt); }
void BM_DownloadManager_1GiB_50MBps(benchmark::State& state) { download_once(state, 50'000'000); }

void BM_CurlOutput_1GiB(benchmark::State& state) {
  auto& s = server();
  const auto dir = scratch();
  const std::string command = "curl -s -o '" + (dir / "curl.bin").string() + "' '" + s.url() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  std::filesystem::remove_all(dir);
}

// The check of a finished download: its 1 GiB file hashed once in a new process (as the first
// download of a program run is), SHA-256 alone and with BLAKE3, against `openssl dgst -sha256` of
// the same file.
struct HashedFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("qv-download-bench-hashed-" + std::to_string(::getpid()) + ".bin");
  HashedFile() {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < kSize / kBlock; ++i) out.write(block().data(), static_cast<std::streamsize>(kBlock));
  }
  ~HashedFile() { std::filesystem::remove(path); }
};

const std::filesystem::path& hashed_file() {
  static const HashedFile file;
  return file.path;
}

void hash_in_child(benchmark::State& state, bool with_blake3) {
  const auto& file = hashed_file();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) _exit(qv::net::hash_download_file(file, with_blake3) ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("the child's hash failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_HashDownloadFile_1GiB(benchmark::State& state) { hash_in_child(state, false); }
void BM_HashDownloadFileWithBlake3_1GiB(benchmark::State& state) { hash_in_child(state, true); }

void BM_OpensslDgstTool_1GiB(benchmark::State& state) {
  const std::string command = "openssl dgst -sha256 '" + hashed_file().string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_HashDownloadFile_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashDownloadFileWithBlake3_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslDgstTool_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadManager_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlOutput_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadManager_1GiB_50MBps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
