// Uploading a 1 GiB package in 8 MiB parts, four at a time, to a loopback fake of the upload
// endpoints, against `curl -T` of the same file to the same server (compare the two times), with
// the growth of the process's peak memory during the upload (it should stay near four parts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../tests/support/loopback_server.hpp"

#include "process_memory.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/async/runtime.hpp"

namespace {

constexpr std::uint64_t kSize = 1ull << 30;
constexpr std::uint64_t kPart = 8ull << 20;

// The upload endpoints; part bodies are read and dropped as they stream in.
struct Server {
  qv::testing::LoopbackServer loopback;
  httplib::Server& srv = loopback.server;
  Server() {
    srv.new_task_queue = [] { return new httplib::ThreadPool(16); };
    srv.Post(R"(/v1/versions/([^/]+)/uploads)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"uploadId\":\"up-1\",\"partSize\":" + std::to_string(kPart) +
                          ",\"partCount\":" + std::to_string(kSize / kPart) + ",\"receivedParts\":[]}",
                      "application/json");
    });
    auto drain = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      std::uint64_t got = 0;
      reader([&](const char*, std::size_t n) {
        got += n;
        return true;
      });
      const std::string n = req.matches.size() > 2 ? std::string(req.matches[2]) : "0";
      res.set_content("{\"n\":" + n + ",\"etag\":\"e" + n + "-" + std::to_string(got) + "\"}", "application/json");
    };
    srv.Put(R"(/v1/uploads/([^/]+)/parts/(\d+))", drain);
    srv.Put("/plain", drain);
    srv.Post(R"(/v1/uploads/([^/]+)/complete)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"processingId":"p"})", "application/json");
    });
    srv.Get(R"(/v1/versions/([^/]+)/status)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":"v","status":"published"})", "application/json");
    });
    loopback.start();
  }
  std::string base() const { return loopback.base_url(); }
};

Server& server() {
  static Server s;
  return s;
}

// A 1 GiB package of patterned bytes, written once and removed at exit.
struct Package {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-upload-bench-" + std::to_string(::getpid()));
  std::filesystem::path path = dir / "package.zip";
  Package() {
    std::filesystem::create_directories(dir);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < kSize / block.size(); ++i) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~Package() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path& package() {
  static const Package p;
  return p.path;
}

void BM_UploadManager_1GiB_8MiBParts(benchmark::State& state) {
  auto& s = server();
  const auto& path = package();
  qv::platform::Runtime rt(2, 8);
  auto config = *qv::net::ClientConfig::create(s.base(), "1.0.0", "stable", "bench");
  auto http = *qv::net::build_api_http_client(config, rt.transfer_executor());
  qv::net::ApiClient client(std::move(http), std::move(config), std::make_shared<qv::net::FixedTokenSource>("t"));
  qv::net::UploadDeps deps;
  deps.tasks = rt.executor();
  auto manager = qv::net::UploadManager::create(client, qv::net::UploadConfig{}, std::move(deps));
  const qv::archive::PackageHashes hashes{std::string(64, 'a'), "", kSize};
  double growth = 0;
  for (auto _ : state) {
    growth = std::max(growth, qv::bench::peak_growth_mib([&] {
      auto id = qv::net::prepare_package_upload(manager, "v", path, hashes, qv::net::UploadRole::Primary);
      if (!id) {
        state.SkipWithError(id.error().message().c_str());
        return;
      }
      for (;;) {
        auto p = manager->get(*id);
        if (!p || p->phase == qv::net::UploadPhase::Done || p->phase == qv::net::UploadPhase::Failed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (manager->get(*id)->phase != qv::net::UploadPhase::Done) state.SkipWithError("upload failed");
      manager->discard_version("v");
    }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["peak_growth_MiB"] = growth;
  state.counters["four_parts_MiB"] = static_cast<double>(4 * kPart) / (1 << 20);
}

void BM_CurlPut_1GiB(benchmark::State& state) {
  auto& s = server();
  const std::string command = "curl -s -o /dev/null -T '" + package().string() + "' '" + s.base() + "plain'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_UploadManager_1GiB_8MiBParts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlPut_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
