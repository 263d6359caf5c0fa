// Reading manifests: one large manifest (10,000 install rules and 10,000 options) and 10,000 small
// stored manifests, through the text reader and through parse + value reader. nlohmann::json
// parsing the same bytes gives a point of comparison.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"

namespace {

std::string head(int n) {
  return "{\"schemaVersion\":2,\"id\":\"acme/pack-" + std::to_string(n) +
         "\",\"name\":\"Pack\",\"version\":\"1.2." + std::to_string(n) +
         "\",\"summary\":\"A pack\",\"authors\":[{\"name\":\"Ana\"}],\"license\":\"MIT\","
         "\"kind\":\"asset-pack\",\"categories\":[\"vehicles\"],"
         "\"game\":{\"id\":\"gta6\",\"builds\":\">=1.0.120\"}";
}

const std::string& large_manifest() {
  static const std::string text = [] {
    std::string s = head(0);
    s += ",\"install\":[";
    for (int i = 0; i < 10000; ++i) {
      if (i) s += ',';
      s += "{\"from\":\"stream/car" + std::to_string(i) + "/\",\"to\":\"mods:/vehicles/car" +
           std::to_string(i) + "/\",\"include\":[\"*.ytd\",\"*.yft\"]}";
    }
    s += "],\"options\":[";
    for (int i = 0; i < 10000; ++i) {
      if (i) s += ',';
      s += "{\"type\":\"choice\",\"id\":\"opt" + std::to_string(i) +
           "\",\"label\":\"Option\",\"default\":\"a\",\"choices\":[{\"value\":\"a\",\"label\":\"A\","
           "\"install\":[{\"from\":\"a/\",\"to\":\"mods:/a/\"}]},{\"value\":\"b\",\"label\":\"B\"}]}";
    }
    s += "]}";
    return s;
  }();
  return text;
}

const std::vector<std::string>& small_manifests() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
      auto m = qv::manifest::deserialize_manifest(head(i) + "}");
      out.push_back(qv::manifest::write_manifest_json(*m));
    }
    return out;
  }();
  return texts;
}

void BM_LargeManifestTextReader(benchmark::State& state) {
  const auto& text = large_manifest();
  for (auto _ : state) benchmark::DoNotOptimize(qv::manifest::deserialize_manifest(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeManifestTextReader)->Unit(benchmark::kMillisecond);

void BM_LargeManifestParseAndValueReader(benchmark::State& state) {
  const auto& text = large_manifest();
  for (auto _ : state) {
    auto value = qv::json::parse(text);
    benchmark::DoNotOptimize(qv::manifest::Manifest::deserialize(*value));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeManifestParseAndValueReader)->Unit(benchmark::kMillisecond);

void BM_LargeManifestParseOnly(benchmark::State& state) {
  const auto& text = large_manifest();
  for (auto _ : state) benchmark::DoNotOptimize(qv::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeManifestParseOnly)->Unit(benchmark::kMillisecond);

void BM_LargeManifestNlohmannParse(benchmark::State& state) {
  const auto& text = large_manifest();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeManifestNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_SmallStoredManifests(benchmark::State& state) {
  const auto& texts = small_manifests();
  for (auto _ : state) {
    for (const auto& text : texts) benchmark::DoNotOptimize(qv::manifest::deserialize_manifest(text));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SmallStoredManifests)->Unit(benchmark::kMillisecond);

void BM_SmallStoredManifestsNlohmannParse(benchmark::State& state) {
  const auto& texts = small_manifests();
  for (auto _ : state) {
    for (const auto& text : texts) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SmallStoredManifestsNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_WriteLargeManifest(benchmark::State& state) {
  const auto manifest = *qv::manifest::deserialize_manifest(large_manifest());
  for (auto _ : state) benchmark::DoNotOptimize(qv::manifest::write_manifest_json(manifest));
}
BENCHMARK(BM_WriteLargeManifest)->Unit(benchmark::kMillisecond);

}  // namespace
