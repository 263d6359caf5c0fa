// The demo backend at the smallest and the largest library: building it (time and peak memory),
// and the load-order view plus deploy preview of the active profile, which the UI asks for on
// every library change. Compare the 5,000 and 128 rows: the aim is about linear (≤ 45x).
#include "process_memory.hpp"

#include <benchmark/benchmark.h>

#include <vector>

#include "qv/demo/demo_backend.hpp"

namespace demo = qv::demo;

namespace {

demo::DemoBackend build(std::uint32_t size) {
  auto catalog = demo::build_demo_catalog(size, demo::demo_disabled_target(size));
  if (!catalog) std::abort();
  return demo::DemoBackend::from_catalog(std::move(*catalog), nullptr, "/tmp/demo-bench", 1.0,
                                         demo::DemoAuthMode::signed_in);
}

void BM_DemoBackendNew(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto backend = build(size);
    benchmark::DoNotOptimize(backend);
  }
  state.counters["peak_MiB"] = qv::bench::peak_growth_mib([&] {
    auto backend = build(size);
    benchmark::DoNotOptimize(backend);
  });
}
BENCHMARK(BM_DemoBackendNew)->Arg(128)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_DemoLoadOrderAndPreview(benchmark::State& state) {
  const auto backend = build(static_cast<std::uint32_t>(state.range(0)));
  auto locked = backend.lock_state();
  for (auto _ : state) {
    auto view = locked->load_order_view(std::nullopt);
    auto preview = locked->deploy_preview();
    if (!view || !preview) state.SkipWithError("view failed");
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(preview);
  }
  // The size of what the two calls return, so that a ratio can be read against the output.
  auto view = locked->load_order_view(std::nullopt);
  auto preview = locked->deploy_preview();
  if (view && preview) {
    std::size_t losers = 0;
    for (const auto& conflict : preview->conflicts) losers += conflict.losers.size();
    state.counters["entries"] = static_cast<double>(view->entries.size());
    state.counters["conflicts"] = static_cast<double>(preview->conflicts.size());
    state.counters["losers"] = static_cast<double>(losers);
    state.counters["issues"] = static_cast<double>(view->issues.size() + preview->issues.size());
  }
}
BENCHMARK(BM_DemoLoadOrderAndPreview)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

// What the two calls cost at the least, whatever computes them: the same records made by copying
// the finished answers and dropped again (no look-up, no map). Read the ratio above against the
// ratio of this one: the part of it that comes from making and freeing the answers themselves.
void BM_DemoLoadOrderAndPreviewRecordsOnly(benchmark::State& state) {
  const auto backend = build(static_cast<std::uint32_t>(state.range(0)));
  auto locked = backend.lock_state();
  const auto view = locked->load_order_view(std::nullopt);
  const auto preview = locked->deploy_preview();
  if (!view || !preview) {
    state.SkipWithError("view failed");
    return;
  }
  for (auto _ : state) {
    auto view_copy = *view;
    auto preview_copy = *preview;
    benchmark::DoNotOptimize(view_copy);
    benchmark::DoNotOptimize(preview_copy);
  }
}
BENCHMARK(BM_DemoLoadOrderAndPreviewRecordsOnly)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same two calls with the caches emptied before each (untimed): the hot loop above keeps the
// whole 128-mod state and its answers in the core's own caches, which no implementation can do
// for the 5,000-mod one; here both sizes start from memory, as a call after other UI work does.
// A second reading of the ratio, not a replacement for the one above.
void BM_DemoLoadOrderAndPreviewColdCaches(benchmark::State& state) {
  const auto backend = build(static_cast<std::uint32_t>(state.range(0)));
  auto locked = backend.lock_state();
  std::vector<unsigned char> sweep(64u << 20, 1);  // larger than the last-level cache
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < sweep.size(); i += 64) ++sweep[i];
    benchmark::ClobberMemory();
    state.ResumeTiming();
    auto view = locked->load_order_view(std::nullopt);
    auto preview = locked->deploy_preview();
    if (!view || !preview) state.SkipWithError("view failed");
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_DemoLoadOrderAndPreviewColdCaches)->Arg(128)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_DemoLoadOrderView(benchmark::State& state) {
  const auto backend = build(static_cast<std::uint32_t>(state.range(0)));
  auto locked = backend.lock_state();
  for (auto _ : state) benchmark::DoNotOptimize(locked->load_order_view(std::nullopt));
}
BENCHMARK(BM_DemoLoadOrderView)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_DemoDeployPreview(benchmark::State& state) {
  const auto backend = build(static_cast<std::uint32_t>(state.range(0)));
  auto locked = backend.lock_state();
  for (auto _ : state) benchmark::DoNotOptimize(locked->deploy_preview());
}
BENCHMARK(BM_DemoDeployPreview)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
