// The compatibility refresh of 5,000 installed platform versions against a loopback web API that
// has nothing new to say (the common case), against the same 5,000 plain version requests: the
// ratio of the two times shows what the comparison and the store step add to the round trips.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include <httplib.h>

#include "qv/backend/updates/compat_refresh.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "../../tests/support/memory_secret_store.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"

namespace {

constexpr int kMods = 50;
constexpr int kVersionsPerMod = 100;  // 5,000 versions in all

class NoEvents final : public qv::core::CoreEventSink {
 public:
  void forward_core_event(qv::core::CoreEvent) override {}
};

struct Fixture {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  qv::platform::Runtime runtime{2, 4};
  std::filesystem::path dir;
  qv::backend::CompatContext context;
  std::shared_ptr<qv::net::PlatformClient> platform;
  std::vector<std::string> ids;

  Fixture() {
    server.Get(R"(/v1/versions/.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"builds":[{"version":"1.2","source":"amended","votesUp":3,"votesDown":1},)"
                      R"({"version":"1.3","source":"amended"}]})",
                      "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    dir = std::filesystem::temp_directory_path() / fmt::format("qv-compat-bench-{}", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto db = qv::store::open_library_db(dir / "library.db", qv::store::MIGRATIONS).value();
    auto repo = std::make_shared<qv::store::StoreRepo>(db);
    qv::core_types::StoredInstall install;
    install.id = "i1";
    install.root = dir / "game";
    install.staging_root = dir / "staging";
    install.is_active = true;
    (void)repo->save_install(install);
    for (int m = 0; m < kMods; ++m) {
      qv::core_types::StoredMod mod;
      mod.install_id = "i1";
      mod.mod_ref = *qv::manifest::RefParts::from_text(fmt::format("owner{:02}/mod{:03}", m, m));
      mod.name = "A mod";
      mod.source = qv::core_types::ModSource::Platform;
      (void)repo->save_mod(mod);
      for (int v = 0; v < kVersionsPerMod; ++v) {
        qv::core_types::StoredVersion version;
        version.id = fmt::format("ver-{}-{}", m, v);
        version.install_id = "i1";
        version.mod_ref = mod.mod_ref;
        version.version = *qv::platform::Version::parse(fmt::format("1.0.{}", v));
        version.manifest = *qv::manifest::deserialize_manifest(fmt::format(
            R"({{"schemaVersion":1,"id":"{}","name":"Test","version":"{}","summary":"","authors":[],"license":"MIT",)"
            R"("kind":"asset-pack","categories":[],"game":{{"id":"example-game","builds":[]}}}})",
            mod.mod_ref.to_string(), version.version.to_string()));
        version.staging_path = dir / "staging" / version.id;
        (void)repo->save_version(version, {});
        ids.push_back(version.id);
      }
    }

    auto config = qv::net::ClientConfig::create(fmt::format("http://127.0.0.1:{}", port), "1.2.3", "stable", "install-1",
                                                std::chrono::seconds(10));
    auto http = qv::net::build_api_http_client(*config, runtime.transfer_executor());
    qv::net::ApiClient client(*http, *config, std::make_shared<qv::net::FixedTokenSource>("token"));
    platform = std::make_shared<qv::net::PlatformClient>(client, qv::platform::Url::parse("https://site.test/").value());
    context.ports.repo = repo;
    context.ports.api = platform;
    context.ports.events = std::make_shared<NoEvents>();
    context.ports.secrets = std::make_shared<qv::core_types::MemorySecretStore>();
    context.ports.clock = std::make_shared<qv::core::SystemClock>();
    context.auth = std::make_shared<qv::core::AuthService>(context.ports);
    qv::core::AuthUser user;
    user.id = "user_1";
    user.email = "a@example.com";
    user.handle = "ada";
    context.auth->set_state(qv::core::session_state::SignedIn{user});
    // The first refresh stores the service's data; every later one finds nothing changed.
    (void)qv::backend::run_compat_refresh_blocking("i1", context);
  }
  ~Fixture() {
    server.stop();
    thread.join();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CompatRefreshNothingChanged(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto updated = qv::backend::run_compat_refresh_blocking("i1", f.context);
    if (!updated || *updated != 0) state.SkipWithError("the refresh changed something");
    benchmark::DoNotOptimize(updated);
  }
  state.counters["versions"] = static_cast<double>(f.ids.size());
}

void BM_PlainGetVersionRoundTrips(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (const auto& id : f.ids) {
      auto detail = qv::core::wait_platform_task(f.platform->get_version(id));
      benchmark::DoNotOptimize(detail);
    }
  }
  state.counters["versions"] = static_cast<double>(f.ids.size());
}

BENCHMARK(BM_CompatRefreshNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainGetVersionRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
