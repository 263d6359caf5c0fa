// The mods list operation of the real backend on a library of 10,000 mods, through the blocking
// step and the conversion into the page's record: the first call (a new library service, so the
// list's entries are built from the library) against a call that changes only the search words
// and the order (the entries built by an earlier call are reused). The ratio first / reused is
// what the kept entries save per call.
#include "bench_library.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../tests/support/memory_secret_store.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/store/store_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kListedMods = 10'000;

class NoEvents final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent) override {}
};

struct ListedLibrary {
  fs::path folder;
  std::shared_ptr<store::LibraryDb> db;
  core::CorePorts ports;
  std::shared_ptr<core::AuthService> auth;
  platform::Runtime runtime{1, 1};

  ListedLibrary() {
    folder = fs::temp_directory_path() / fmt::format("qv-list-bench-{}", ::getpid());
    fs::remove_all(folder);
    db = *store::open_library_db(folder / "library.db", store::MIGRATIONS);
    auto definition = std::make_shared<bench::FixedDefinition>();
    definition->view.game = "gta6";
    ports.repo = std::make_shared<store::StoreRepo>(db);
    ports.gsd = definition;
    ports.clock = std::make_shared<core::SystemClock>();
    ports.events = std::make_shared<NoEvents>();
    ports.secrets = std::make_shared<core_types::MemorySecretStore>();
    fill();
    auth = std::make_shared<core::AuthService>(ports);
    core::AuthUser user;
    user.id = "user_1";
    user.handle = "bench";
    const auto now = ports.clock->now();
    (void)auth->complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), now, now + std::chrono::hours(24)}});
  }
  ~ListedLibrary() {
    ports = {};
    auth.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // A backend with a new library service: nothing of the list is built yet.
  std::shared_ptr<backend::RealBackend> fresh_backend() {
    backend::WiredServices wired;
    wired.ports = ports;
    wired.auth = auth;
    wired.library_service = std::make_shared<core::LibraryService>(ports);
    auto real = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
    real->attach_runtime(runtime);
    return real;
  }

  void fill() {
    bench::fill_bench_library(*ports.repo, folder, kListedMods, 1, 0, [](int m) { return m % 3 != 0; });
  }
};

ListedLibrary& listed_library() {
  static ListedLibrary lib;
  return lib;
}

backend::ModsQuery search(std::string words, backend::ModSort sort) {
  backend::ModsQuery query;
  query.q = std::move(words);
  query.sort = sort;
  return query;
}

void list_once(benchmark::State& state, backend::RealBackend& real, backend::ModsQuery query) {
  auto answer = platform::run_sync(listed_library().runtime, real.mods_list(std::move(query)));
  if (!answer) state.SkipWithError(answer.error().message.c_str());
  benchmark::DoNotOptimize(answer);
}

void BM_ModsListFirstCall(benchmark::State& state) {
  auto& lib = listed_library();
  for (auto _ : state) {
    auto real = lib.fresh_backend();
    list_once(state, *real, search("mod 1", backend::ModSort::Name));
  }
}
BENCHMARK(BM_ModsListFirstCall)->Unit(benchmark::kMillisecond);

void BM_ModsListNewSearchAndOrder(benchmark::State& state) {
  auto& lib = listed_library();
  auto real = lib.fresh_backend();
  list_once(state, *real, {});
  int round = 0;
  for (auto _ : state) {
    // Only the search words and the order change from call to call.
    const bool odd = (++round % 2) != 0;
    list_once(state, *real, search(odd ? "mod 1" : "longer 2", odd ? backend::ModSort::Name : backend::ModSort::Size));
  }
}
BENCHMARK(BM_ModsListNewSearchAndOrder)->Unit(benchmark::kMillisecond);

}  // namespace
