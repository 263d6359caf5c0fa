// Web API replies: a 2 MB resolve answer and a 10,000-entry version list read with the record
// readers, against nlohmann::json parsing the same text; and the event-stream parser over 50 MB
// of events fed in 4 KiB chunks (the parser's own memory stays bounded by one event).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "qv/net/catalogue/resolution_records.hpp"
#include "qv/net/catalogue/version_records.hpp"
#include "qv/net/client/event_stream.hpp"

namespace {

std::string resolve_reply(std::size_t target_bytes) {
  std::string out = R"({"plan":[)";
  for (std::size_t i = 0; out.size() < target_bytes; ++i) {
    if (i) out += ",";
    out += R"({"ref":"owner)" + std::to_string(i % 97) + R"(/mod-)" + std::to_string(i) +
           R"(","name":"A mod with a reasonably long display name )" + std::to_string(i) +
           R"(","versionId":"01HZX)" + std::to_string(i) + R"(","version":"1.)" + std::to_string(i % 50) +
           R"(.3-beta.1","reason":"dependency","sizeBytes":)" + std::to_string(1000 + i) + R"(,"fileId":"f)" +
           std::to_string(i) +
           R"(","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","compat":"compatible","hasCode":false})";
  }
  out += R"(],"conflicts":[],"unsatisfiable":[]})";
  return out;
}

std::string version_list(int entries) {
  std::string out = "[";
  for (int i = 0; i < entries; ++i) {
    if (i) out += ",";
    out += R"({"id":"v)" + std::to_string(i) + R"(","version":"1.)" + std::to_string(i) +
           R"(.0","channel":"release","status":"published","publishedAt":"2024-05-01T08:00:00Z",)"
           R"("changelogExcerpt":"Fixes and improvements","gameBuilds":">=1.0.2372","sizeBytes":123456,)"
           R"("hasCode":true,"downloads":42})";
  }
  return out + "]";
}

void BM_ResolveReply_Records(benchmark::State& state) {
  const std::string text = resolve_reply(2'000'000);
  for (auto _ : state) {
    auto graph = qv::net::read_resolved_graph(text);
    if (!graph) state.SkipWithError(graph.error().to_string().c_str());
    benchmark::DoNotOptimize(graph);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ResolveReply_Records)->Unit(benchmark::kMillisecond);

void BM_ResolveReply_Nlohmann(benchmark::State& state) {
  const std::string text = resolve_reply(2'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ResolveReply_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_VersionList_Records(benchmark::State& state) {
  const std::string text = version_list(10'000);
  for (auto _ : state) {
    auto list = qv::net::read_version_list(text);
    if (!list) state.SkipWithError(list.error().to_string().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VersionList_Records)->Unit(benchmark::kMillisecond);

void BM_VersionList_Nlohmann(benchmark::State& state) {
  const std::string text = version_list(10'000);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VersionList_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_EventStream_50MB_4KiBChunks(benchmark::State& state) {
  // One event of about 1 KiB, repeated to 50 MB.
  std::string event = "event: status\n";
  for (int i = 0; i < 15; ++i) event += "data: " + std::string(60, static_cast<char>('a' + i)) + "\n";
  event += "\n";
  std::string stream;
  while (stream.size() < 50'000'000) stream += event;
  for (auto _ : state) {
    qv::net::EventStreamParser parser;
    std::size_t events = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += 4096) {
      events += parser.feed(std::string_view(stream).substr(pos, 4096)).size();
    }
    benchmark::DoNotOptimize(events);
    state.counters["events"] = static_cast<double>(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_EventStream_50MB_4KiBChunks)->Unit(benchmark::kMillisecond);

}  // namespace
