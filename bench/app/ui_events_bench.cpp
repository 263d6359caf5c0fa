// The hot road of a large download queue: 10,000 "downloads://changed" snapshots of 50 items, and
// 10,000 throttled progress reports, against building the same JSON text with nlohmann::json.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/core_types/common/ui_json.hpp"

namespace {

using namespace qv;

std::vector<core_types::DownloadItem> queue() {
  std::vector<core_types::DownloadItem> items;
  for (int i = 0; i < 50; ++i) {
    core_types::DownloadItem d;
    d.id = "dl_" + std::to_string(i);
    d.ref = "owner" + std::to_string(i) + "/slug-" + std::to_string(i);
    d.name = "A mod with a name " + std::to_string(i);
    d.version = "1.2." + std::to_string(i);
    if (i % 2) d.thumbnail_url = "https://cdn.example.com/t/" + std::to_string(i) + ".webp";
    d.size_bytes = 1000000ull * i;
    d.received_bytes = 5000ull * i;
    d.state = core_types::DownloadState::Downloading;
    if (i % 3) d.speed_bps = 123456;
    d.created_at = "2026-12-29T20:00:00Z";
    items.push_back(d);
  }
  return items;
}

// Counts the bytes that would reach the shell.
struct Counting {
  std::size_t bytes = 0;
  std::shared_ptr<commands::EventSink> sink() {
    return commands::emit_event_value([this](std::string_view, const std::string& text) {
      bytes += text.size();
      return std::expected<void, std::string>{};
    });
  }
  commands::UiEvents events() { return commands::UiEvents(sink()); }
};

void BM_DownloadsChanged_10k_UiEvents(benchmark::State& state) {
  const auto items = queue();
  for (auto _ : state) {
    Counting c;
    const auto events = c.events();
    for (int i = 0; i < 10000; ++i) events.emit_downloads_changed(items);
    benchmark::DoNotOptimize(c.bytes);
  }
}
BENCHMARK(BM_DownloadsChanged_10k_UiEvents)->Unit(benchmark::kMillisecond);

void BM_DownloadsChanged_10k_Nlohmann(benchmark::State& state) {
  const auto items = queue();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (int i = 0; i < 10000; ++i) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& d : items) {
        list.push_back({{"id", d.id},
                        {"ref", d.ref},
                        {"name", d.name},
                        {"version", d.version},
                        {"thumbnailUrl", d.thumbnail_url ? nlohmann::json(*d.thumbnail_url) : nlohmann::json()},
                        {"sizeBytes", d.size_bytes},
                        {"receivedBytes", d.received_bytes},
                        {"state", core_types::download_state_text(d.state)},
                        {"speedBps", d.speed_bps ? nlohmann::json(*d.speed_bps) : nlohmann::json()},
                        {"error", d.error ? nlohmann::json(*d.error) : nlohmann::json()},
                        {"createdAt", d.created_at}});
      }
      bytes += nlohmann::json{{"items", std::move(list)}}.dump().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_DownloadsChanged_10k_Nlohmann)->Unit(benchmark::kMillisecond);

// Reports 1 ms apart with the same message: most are dropped by the throttle.
void BM_ThrottledProgress_10k(benchmark::State& state) {
  for (auto _ : state) {
    Counting c;
    backend::MonotonicTime now{};
    backend::JobContext job("job_0123456789abcdef0123456789abcdef", commands::backend_event_sink(c.sink()),
                        backend::JobKind::download,
                         [&now] { return now; });
    for (std::uint64_t i = 0; i < 10000; ++i) {
      now += std::chrono::milliseconds(1);
      backend::emit_job_progress_text(job, i, 10000, "Downloading");
    }
    benchmark::DoNotOptimize(c.bytes);
  }
}
BENCHMARK(BM_ThrottledProgress_10k)->Unit(benchmark::kMillisecond);

// The same reports, every one built and written with nlohmann::json (no throttle).
void BM_Progress_10k_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::uint64_t i = 0; i < 10000; ++i) {
      bytes += nlohmann::json{{"jobId", "job_0123456789abcdef0123456789abcdef"},
                              {"kind", "download"},
                              {"done", i},
                              {"total", 10000},
                              {"message", "Downloading"}}
                   .dump()
                   .size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Progress_10k_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
