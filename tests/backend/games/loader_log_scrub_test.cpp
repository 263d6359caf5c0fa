// Loader log excerpts for game crash reports: folders replaced, redacted, cut to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../../store/temp_dir.hpp"
#include "qv/backend/games/loader_log_scrub.hpp"

namespace qv::backend {
namespace {

std::string identity(std::string_view s) { return std::string(s); }

std::vector<Log> scrub(std::string text, const std::filesystem::path& game,
                       std::optional<std::filesystem::path> loader = std::nullopt, RedactText redact = identity) {
  std::vector<Log> out;
  if (auto log = compile_log_patterns("loader.log", std::move(text), game, loader, redact)) out.push_back(std::move(*log));
  return out;
}

TEST(LoaderLogScrub, FoldersBecomePlaceholdersInAnyCaseAndSlash) {
  const struct {
    std::string log;
    std::string game;
    std::string expected;
  } cases[] = {
      {"load c:/games/gta/x.asi", "C:\\Games\\GTA", "load <game>/x.asi"},
      {"load C:\\GAMES\\gta\\x.asi", "C:\\Games\\GTA", "load <game>\\x.asi"},
      {"at /home/u/Games/GTA/a and /HOME/U/games/gta/b", "/home/u/Games/GTA", "at <game>/a and <game>/b"},
      // What the game prints under Wine for a folder outside any prefix.
      {"open Z:\\home\\u\\Games\\GTA\\mods\\a.rpf", "/home/u/Games/GTA", "open <game>\\mods\\a.rpf"},
      {"C:\\ stays", "C:\\", "C:\\ stays"},  // a folder text under 4 bytes changes nothing
  };
  for (const auto& c : cases) {
    const auto out = scrub(c.log, c.game);
    ASSERT_EQ(out.size(), 1u) << c.log;
    EXPECT_EQ(out[0].source, "loader.log");
    EXPECT_EQ(out[0].text, c.expected);
  }
}

TEST(LoaderLogScrub, LoaderFolderFirstThenGameAndWinePrefixForm) {
  store::test::TempDir dir;
  const auto prefix = dir.path() / "pfx";
  std::filesystem::create_directories(prefix / "drive_c" / "Games" / "GTA" / "loader");
  const auto game = prefix / "drive_c" / "Games" / "GTA";
  const auto out = scrub("L=C:\\Games\\GTA\\loader\\core.dll G=c:\\games\\gta\\GTA6.exe", game, game / "loader");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "L=<loader>\\core.dll G=<game>\\GTA6.exe");
}

TEST(LoaderLogScrub, RedactedThenCutToTheLastBytesOnACharacterBoundary) {
  std::string log(9'998, 'a');
  log += "é";  // 10,000 bytes
  auto out = scrub(log, "/games/gta");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text.size(), kLoaderLogExcerptBytes);

  std::string split = "é" + std::string(7'999, 'b');  // the cut falls inside the "é"
  out = scrub(split, "/games/gta");
  EXPECT_EQ(out[0].text, std::string(7'999, 'b'));

  auto redact_all = [](std::string_view) { return std::string(); };
  EXPECT_TRUE(scrub("token=abc", "/games/gta", std::nullopt, redact_all).empty());
  EXPECT_TRUE(scrub("", "/games/gta").empty());

  auto redact_token = [](std::string_view s) {
    std::string t(s);
    if (auto p = t.find("secret"); p != std::string::npos) t.replace(p, 6, "[redacted]");
    return t;
  };
  EXPECT_EQ(scrub("key secret in /games/gta", "/games/gta", std::nullopt, redact_token)[0].text,
            "key [redacted] in <game>");
}

}  // namespace
}  // namespace qv::backend
