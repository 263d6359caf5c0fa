// The demo's mods list with a search query and its load order, called as the page calls them
// (through the backend operation), over the smallest and the largest demo library. Compare the
// 5,000 and 128 rows: the aim is about linear (5,000 / 128 ≈ 39x).
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async/runtime.hpp"

namespace demo = qv::demo;

namespace {

demo::DemoBackend build_operations_demo(std::uint32_t size, qv::platform::Runtime& runtime) {
  auto catalog = demo::build_demo_catalog(size, demo::demo_disabled_target(size));
  if (!catalog) std::abort();
  return demo::DemoBackend::from_catalog(std::move(*catalog), nullptr, "/tmp/demo-bench", 1.0,
                                         demo::DemoAuthMode::signed_in, runtime.executor());
}

void BM_DemoModsListSearch(benchmark::State& state) {
  qv::platform::Runtime runtime(1, 1);
  auto backend = build_operations_demo(static_cast<std::uint32_t>(state.range(0)), runtime);
  qv::backend::ModsQuery query;
  query.q = "Light";
  std::size_t found = 0;
  for (auto _ : state) {
    auto answer = qv::platform::run_sync(runtime, backend.mods_list(query));
    if (!answer) state.SkipWithError("mods_list failed");
    found = answer ? answer->items.size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_DemoModsListSearch)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_DemoLoadOrderGet(benchmark::State& state) {
  qv::platform::Runtime runtime(1, 1);
  auto backend = build_operations_demo(static_cast<std::uint32_t>(state.range(0)), runtime);
  for (auto _ : state) {
    auto answer = qv::platform::run_sync(runtime, backend.load_order_get(std::nullopt));
    if (!answer) state.SkipWithError("load_order_get failed");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DemoLoadOrderGet)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
