// Library records: reading a mods-list answer of 10,000 items straight from its text in one pass,
// against parsing the text into a JSON value first and reading the records from that; and the
// answer writer's throughput.
#include <benchmark/benchmark.h>

#include <string>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"

namespace backend = qv::backend;
namespace json = qv::json;

namespace {

backend::ModsListResponse sample_answer(std::size_t items) {
  backend::ModsListResponse answer;
  answer.items.reserve(items);
  for (std::size_t i = 0; i < items; ++i) {
    backend::LibraryMod mod;
    mod.ref = "owner" + std::to_string(i % 97) + "/mod-" + std::to_string(i);
    mod.source = i % 5 == 0 ? backend::ModSource::Local : backend::ModSource::Platform;
    mod.name = "Mod number " + std::to_string(i) + " \"deluxe\"";
    mod.summary = "Replaces the city's road textures with sharper ones, caf\xc3\xa9 signs included.";
    if (i % 3 == 0) mod.thumbnail_url = "https://cdn.example.invalid/thumbs/" + std::to_string(i) + ".webp";
    mod.categories = {"visuals", "world"};
    mod.tags = {"roads", "hd", "textures"};
    mod.kind = backend::ModKind::AssetPack;
    mod.version = "1." + std::to_string(i % 10) + ".0";
    mod.version_id = "ver_" + std::to_string(i * 7919);
    mod.enabled = i % 2 == 0;
    mod.compat = backend::CompatStatus::Compatible;
    if (i % 4 == 0) mod.update_available = "2.0.0";
    mod.author = "Author " + std::to_string(i % 97);
    mod.size_bytes = 1'000'000ull * (i + 1);
    mod.installed_at = "2025-03-07T16:00:00Z";
    mod.updated_at = "2025-03-08T16:00:00.250Z";
    mod.load_order = static_cast<std::uint32_t>(i + 1);
    if (i % 2 == 1) mod.verified_creator = true;
    if (i % 3 == 1) mod.scan_status = backend::ScanStatus::Clean;
    if (i % 7 == 0) mod.rollback_to = "0.9.0";
    answer.items.push_back(std::move(mod));
  }
  answer.counts = {static_cast<std::uint32_t>(items), static_cast<std::uint32_t>(items / 2),
                   static_cast<std::uint32_t>(items - items / 2), static_cast<std::uint32_t>(items / 4)};
  answer.total = static_cast<std::uint32_t>(items);
  return answer;
}

const std::string& answer_text() {
  static const std::string text = backend::write_mods_list_answer(sample_answer(10'000));
  return text;
}

void BM_ModsListOnePassFromText(benchmark::State& state) {
  const std::string& text = answer_text();
  for (auto _ : state) {
    auto answer = json::from_text<backend::ModsListResponse>(text);
    if (!answer) state.SkipWithError(answer.error().to_string().c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModsListOnePassFromText)->Unit(benchmark::kMillisecond);

void BM_ModsListParsedValueFirst(benchmark::State& state) {
  const std::string& text = answer_text();
  for (auto _ : state) {
    auto value = json::parse(text);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    auto answer = json::from_value<backend::ModsListResponse>(*value);
    if (!answer) state.SkipWithError(answer.error().to_string().c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModsListParsedValueFirst)->Unit(benchmark::kMillisecond);

void BM_ModsListAnswerWriter(benchmark::State& state) {
  const auto answer = sample_answer(10'000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = backend::write_mods_list_answer(answer);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ModsListAnswerWriter)->Unit(benchmark::kMillisecond);

}  // namespace
