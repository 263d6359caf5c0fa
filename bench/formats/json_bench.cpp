// JSON layer: parsing and record reading of one large document (10,000 entries) and of 10,000
// small ones, against nlohmann::json parsing the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"

namespace json = qv::json;

namespace bench {

struct Rule {
  std::string from;
  std::string to;
  std::optional<std::string> when;
  std::vector<std::string> include;
};

struct Option {
  std::string id;
  std::string label;
  bool enabled = false;
  std::vector<std::string> values;
};

struct Doc {
  std::uint32_t schema_version = 0;
  std::string id;
  std::string name;
  std::vector<Rule> install;
  std::vector<Option> options;
};

}  // namespace bench

template <>
struct json::Record<bench::Rule> {
  static constexpr std::string_view name = "InstallRule";
  static constexpr auto fields = std::tuple{
      json::field("from", &bench::Rule::from),
      json::field("to", &bench::Rule::to),
      json::field("when", &bench::Rule::when),
      json::field("include", &bench::Rule::include, json::or_default),
  };
};

template <>
struct json::Record<bench::Option> {
  static constexpr std::string_view name = "Option";
  static constexpr auto fields = std::tuple{
      json::field("id", &bench::Option::id),
      json::field("label", &bench::Option::label),
      json::field("default", &bench::Option::enabled, json::or_default),
      json::field("values", &bench::Option::values, json::or_default),
  };
};

template <>
struct json::Record<bench::Doc> {
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{
      json::field("schemaVersion", &bench::Doc::schema_version),
      json::field("id", &bench::Doc::id),
      json::field("name", &bench::Doc::name),
      json::field("install", &bench::Doc::install, json::or_default),
      json::field("options", &bench::Doc::options, json::or_default),
  };
};

namespace {

std::string rule(int i) {
  return R"({"from":"data/vehicles/car_)" + std::to_string(i) + R"(.yft","to":"mods:/vehicles/car_)" +
         std::to_string(i) + R"(.yft","when":"hd","include":["*.yft","*.ytd"]})";
}

std::string option(int i) {
  return R"({"id":"opt-)" + std::to_string(i) + R"(","label":"Option \u00e9 )" + std::to_string(i) +
         R"(","default":true,"values":["low","medium","high"]})";
}

std::string doc(int rules, int options) {
  std::string s = R"({"schemaVersion":1,"id":"owner/slug","name":"Sample mod","install":[)";
  for (int i = 0; i < rules; ++i) s += (i ? "," : "") + rule(i);
  s += R"(],"options":[)";
  for (int i = 0; i < options; ++i) s += (i ? "," : "") + option(i);
  s += "]}";
  return s;
}

const std::string& large() {
  static const std::string s = doc(5000, 5000);
  return s;
}

const std::vector<std::string>& small() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 10000; ++i) v.push_back(doc(2, 1));
    return v;
  }();
  return docs;
}

void BM_LargeTextReader(benchmark::State& state) {
  for (auto _ : state) {
    auto d = json::from_text<bench::Doc>(large());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large().size()));
}

void BM_LargeParseThenValueReader(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(large());
    auto d = json::from_value<bench::Doc>(*v);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large().size()));
}

void BM_LargeParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(large());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large().size()));
}

void BM_LargeNlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(large());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large().size()));
}

void BM_SmallTextReader(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& s : small()) bytes += s.size();
  for (auto _ : state) {
    for (const auto& s : small()) {
      auto d = json::from_text<bench::Doc>(s);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SmallParseThenValueReader(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& s : small()) bytes += s.size();
  for (auto _ : state) {
    for (const auto& s : small()) {
      auto v = json::parse(s);
      auto d = json::from_value<bench::Doc>(*v);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SmallNlohmannParse(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& s : small()) bytes += s.size();
  for (auto _ : state) {
    for (const auto& s : small()) {
      auto v = nlohmann::json::parse(s);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_LargeTextReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeParseThenValueReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallTextReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallParseThenValueReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallNlohmannParse)->Unit(benchmark::kMillisecond);
