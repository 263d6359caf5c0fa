// The demo's library summary for the diagnostics archive, and the archive the shared writer makes
// around it: read back with the archive library.
#include "demo_temp_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "qv/archive/zip/zip_reader.hpp"
#include "qv/diagnostics/diagnostics_export.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::demo {
namespace {

using DemoDiagnosticsExport = testing::DemoOperationsTest;

std::vector<std::string> summary_keys(const json::JsonValue& summary) {
  std::vector<std::string> keys;
  for (const auto& member : *summary.as_object()) keys.push_back(member.key);
  return keys;
}

std::uint64_t summary_count(const json::JsonValue& summary, std::string_view key) {
  const json::JsonValue* value = summary.find(key);
  EXPECT_NE(value, nullptr) << key;
  return value != nullptr && value->as_unsigned() ? *value->as_unsigned() : ~std::uint64_t{0};
}

TEST_F(DemoDiagnosticsExport, TheSummaryDescribesTheDemoState) {
  auto summary = run(demo.diagnostics_export());
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary_keys(*summary), (std::vector<std::string>{"activeDownloads", "backend", "deployedMods", "enabled",
                                                               "gameBuild", "installs", "mods", "profiles"}));
  std::uint64_t enabled = 0;
  {
    auto locked = demo.lock_state();
    for (const auto& mod : locked->library) enabled += locked->library_mod(mod).enabled ? 1 : 0;
    EXPECT_EQ(*summary->find("gameBuild")->as_string(), locked->game_build);
    EXPECT_EQ(summary_count(*summary, "mods"), locked->library.size());
    EXPECT_EQ(summary_count(*summary, "profiles"), locked->profiles.size());
    EXPECT_EQ(summary_count(*summary, "deployedMods"), locked->deployed.entries.size());
  }
  EXPECT_GT(enabled, 0u);
  EXPECT_EQ(summary_count(*summary, "enabled"), enabled);
  EXPECT_EQ(*summary->find("backend")->as_string(), "demo");
  const json::JsonValue& installs = *summary->find("installs");
  ASSERT_EQ(installs.as_array()->size(), 1u);
  const json::JsonValue& install = (*installs.as_array())[0];
  EXPECT_EQ(summary_keys(install), (std::vector<std::string>{"active", "build", "store"}));
  EXPECT_EQ(*install.find("store")->as_string(), "steam");
  EXPECT_TRUE(*install.find("active")->as_bool());
  EXPECT_EQ(*install.find("build")->find("status")->as_string(), "known");

  // A second install comes after the first, not active; a disabled mod lowers only "enabled".
  const std::string epic = demo.lock_state()->detectable_installs.at(0).root;
  ASSERT_TRUE(run(demo.games_add(epic)));
  const std::string ref = library_refs(1).at(0);
  ASSERT_TRUE(run(demo.mods_set_enabled({ref}, false, std::nullopt)));
  auto after = run(demo.diagnostics_export());
  ASSERT_TRUE(after);
  const auto& two = *after->find("installs")->as_array();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(*two[0].find("store")->as_string(), "steam");
  EXPECT_EQ(*two[1].find("store")->as_string(), "epic");
  EXPECT_FALSE(*two[1].find("active")->as_bool());
  EXPECT_EQ(summary_count(*after, "enabled"), enabled - 1);
  EXPECT_EQ(summary_count(*after, "mods"), summary_count(*summary, "mods"));
}

TEST_F(DemoDiagnosticsExport, OnlyUnfinishedDownloadsAreActive) {
  change_state([](DemoState& state) {
    using core_types::DownloadState;
    state.downloads.clear();
    for (auto s : {DownloadState::Queued, DownloadState::Downloading, DownloadState::Paused, DownloadState::Verifying,
                   DownloadState::Installing, DownloadState::Done, DownloadState::Failed, DownloadState::Cancelled}) {
      DemoDownload download;
      download.id = "dl_" + std::to_string(static_cast<int>(s));
      download.state = s;
      state.downloads.push_back(download);
    }
  });
  auto summary = run(demo.diagnostics_export());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary_count(*summary, "activeDownloads"), 5u);
}

// The entries of a ZIP file as names and texts, read with the archive library.
std::vector<std::pair<std::string, std::string>> read_demo_zip(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  std::vector<std::pair<std::string, std::string>> out;
  auto reader = archive::zip::ZipReader::open(fd, std::filesystem::file_size(path));
  EXPECT_TRUE(reader) << path;
  for (std::size_t i = 0; reader && i < reader->entries().size(); ++i) {
    auto stream = reader->open_entry(i);
    EXPECT_TRUE(stream);
    std::string text;
    std::array<std::byte, 8192> buffer{};
    while (stream) {
      auto n = stream->read(buffer);
      EXPECT_TRUE(n);
      if (!n || *n == 0) break;
      text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    out.emplace_back(reader->entries()[i].name, std::move(text));
  }
  ::close(fd);
  return out;
}

TEST_F(DemoDiagnosticsExport, TheArchiveCarriesTheSummaryBesideTheProgramFacts) {
  testing::DemoTempFolder data;
  auto summary = run(demo.diagnostics_export());
  ASSERT_TRUE(summary);
  const json::JsonValue facts = json::Object{{"dataDir", "/demo-data"}, {"demo", true}};
  // No logs folder and no crash reports.
  auto written = diagnostics::export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts, *summary);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->parent_path(), data / "diagnostics");
  EXPECT_TRUE(written->filename().string().starts_with("quorvel-diagnostics-"));

  const auto entries = read_demo_zip(*written);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "app-info.json");
  EXPECT_EQ(entries[1].first, "library-summary.json");
  auto info = json::parse(entries[0].second);
  ASSERT_TRUE(info);
  EXPECT_TRUE(*info->find("app")->find("demo")->as_bool());
  auto stored = json::parse(entries[1].second);
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::to_compact(*stored), json::to_compact(*summary));
  EXPECT_TRUE(entries[1].second.starts_with("{\n  \"activeDownloads\": ")) << entries[1].second;

  // The archive was written beside its name and renamed: nothing else stays in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data / "diagnostics")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{written->filename().string()});
}

}  // namespace
}  // namespace qv::demo
