// Validating "quorvel.json" at the size limit: a 1 MiB manifest with 512 top-level install rules and
// 64 options of 64 choices each, their rules filling the rest; and a hostile 1 MiB install array of
// distinct values for the repeated-rule test.
#include <benchmark/benchmark.h>

#include <string>

#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/json/parse.hpp"

namespace {

using qv::manifest::MAX_MANIFEST_BYTES;

std::string rule(const std::string& tag, int i) {
  return "{\"from\":\"" + tag + "/f" + std::to_string(i) + "/\",\"to\":\"mods:/" + tag + "/f" + std::to_string(i) +
         "/\",\"include\":[\"**/*.{dds,ytd}\"],\"exclude\":[\"*.txt\"]}";
}

std::string pad_to_limit(std::string text) {
  if (text.size() < MAX_MANIFEST_BYTES) text.append(MAX_MANIFEST_BYTES - text.size(), ' ');
  return text;
}

const std::string& full_manifest() {
  static const std::string text = [] {
    std::string s =
        "{\"schemaVersion\":2,\"id\":\"acme/big-pack\",\"name\":\"Big pack\",\"version\":\"1.0.0\","
        "\"summary\":\"Everything.\",\"authors\":[{\"name\":\"Ana\"}],\"license\":\"MIT OR Apache-2.0\","
        "\"kind\":\"asset-pack\",\"categories\":[\"vehicles\"],\"game\":{\"id\":\"gta6\",\"builds\":\">=1.0.120\"},"
        "\"install\":[";
    for (int i = 0; i < 512; ++i) s += (i ? "," : "") + rule("top", i);
    s += "],\"options\":[";
    // Rules per choice so that the whole stays just under the limit.
    const std::size_t per_rule = rule("o00c00", 0).size() + 1;
    const std::size_t left = MAX_MANIFEST_BYTES - s.size() - 64 * 64 * 80 - 64 * 200;
    const int per_choice = static_cast<int>(left / per_rule / (64 * 64));
    for (int o = 0; o < 64; ++o) {
      s += std::string(o ? "," : "") + "{\"id\":\"opt" + std::to_string(o) +
           "\",\"type\":\"multi\",\"label\":\"Option\",\"default\":[\"c0\"],\"choices\":[";
      for (int c = 0; c < 64; ++c) {
        s += std::string(c ? "," : "") + "{\"value\":\"c" + std::to_string(c) + "\",\"label\":\"Choice\",\"install\":[";
        const std::string tag = "o" + std::to_string(o) + "c" + std::to_string(c);
        for (int r = 0; r < per_choice; ++r) s += (r ? "," : "") + rule(tag, r);
        s += "]}";
      }
      s += "]}";
    }
    s += "]}";
    return pad_to_limit(std::move(s));
  }();
  return text;
}

const std::string& hostile_manifest() {
  static const std::string text = [] {
    std::string s =
        "{\"schemaVersion\":1,\"id\":\"acme/big-pack\",\"name\":\"Big pack\",\"version\":\"1.0.0\","
        "\"summary\":\"Everything.\",\"authors\":[{\"name\":\"Ana\"}],\"license\":\"MIT\","
        "\"kind\":\"asset-pack\",\"categories\":[\"vehicles\"],\"game\":{\"id\":\"gta6\",\"builds\":[\"1.0\"]},"
        "\"install\":[0";
    for (int i = 1; s.size() + 16 < MAX_MANIFEST_BYTES; ++i) s += "," + std::to_string(i);
    s += "]}";
    return pad_to_limit(std::move(s));
  }();
  return text;
}

void BM_ParseAndValidateFullManifest(benchmark::State& state) {
  const std::string& text = full_manifest();
  for (auto _ : state) {
    auto outcome = qv::manifest::parse_manifest_json(text);
    if (!outcome.valid) state.SkipWithError(outcome.issues.front().message.c_str());
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndValidateFullManifest)->Unit(benchmark::kMillisecond);

void BM_ValidateFullManifestValue(benchmark::State& state) {
  const auto value = *qv::json::parse(full_manifest());
  for (auto _ : state) {
    qv::manifest::ValidationState run;
    qv::manifest::validate_manifest_value(run, value);
    benchmark::DoNotOptimize(run.issues);
  }
}
BENCHMARK(BM_ValidateFullManifestValue)->Unit(benchmark::kMillisecond);

void BM_ValidateHostileRuleArray(benchmark::State& state) {
  const auto value = *qv::json::parse(hostile_manifest());
  for (auto _ : state) {
    qv::manifest::ValidationState run;
    qv::manifest::validate_manifest_value(run, value);
    benchmark::DoNotOptimize(run.issues);
  }
}
BENCHMARK(BM_ValidateHostileRuleArray)->Unit(benchmark::kMillisecond);

}  // namespace
