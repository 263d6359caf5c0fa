#include "qv/commands/desktop/picked_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qv/commands/desktop/path_rules.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100000)};
  PickedPaths::Clock fn() {
    return [this] { return now; };
  }
};

TEST(PickedPathsTest, APickLastsUnder900Seconds) {
  FakeClock clock;
  PickedPaths picks(clock.fn());
  picks.remember_picked_path("/home/u/Mods/Pack.zip");
  clock.now += 899s;
  EXPECT_TRUE(picks.is_picked_path("/home/u/Mods/Pack.zip"));
  clock.now += 999ms;
  EXPECT_TRUE(picks.is_picked_path("/home/u/Mods/Pack.zip"));  // 899.999 s
  clock.now += 1ms;
  EXPECT_FALSE(picks.is_picked_path("/home/u/Mods/Pack.zip"));  // 900 s
}

TEST(PickedPathsTest, KeysKeepCaseAndDropTrailingSlashes) {
  FakeClock clock;
  PickedPaths picks(clock.fn());
  picks.remember_picked_path("/home/u/Mods/");
  picks.remember_picked_path("/home/u/Pack.zip");
  EXPECT_TRUE(picks.is_picked_path("/home/u/Mods"));
  EXPECT_TRUE(picks.is_picked_path("/home/u/Mods//"));
  EXPECT_FALSE(picks.is_picked_path("/home/u/mods"));
  EXPECT_FALSE(picks.is_picked_path("/home/u/pack.zip"));
  EXPECT_EQ(picked_path_key("/"), "/");
  EXPECT_EQ(picked_path_key("/a/\xff"), "/a/\xEF\xBF\xBD");
}

TEST(PickedPathsTest, PickingAgainRefreshesAndThe65thDropsTheOldest) {
  FakeClock clock;
  PickedPaths picks(clock.fn());
  picks.remember_picked_path("/p/0");
  clock.now += 800s;
  picks.remember_picked_path("/p/0");  // refreshed: now the newest
  clock.now += 200s;
  EXPECT_TRUE(picks.is_picked_path("/p/0"));

  PickedPaths full(clock.fn());
  for (int i = 0; i < 65; ++i) full.remember_picked_path("/p/" + std::to_string(i));
  EXPECT_FALSE(full.is_picked_path("/p/0"));
  for (int i = 1; i < 65; ++i) EXPECT_TRUE(full.is_picked_path("/p/" + std::to_string(i))) << i;
}

TEST(PickedPathsTest, LastingAcceptanceOutlivesThePickAndThe33rdDropsTheOldest) {
  FakeClock clock;
  PickedPaths picks(clock.fn());
  EXPECT_FALSE(picks.accept_path_for_session("/games/gta"));
  picks.remember_picked_path("/games/gta");
  EXPECT_TRUE(picks.accept_path_for_session("/games/gta"));
  clock.now += 3600s;
  EXPECT_FALSE(picks.is_picked_path("/games/gta"));
  EXPECT_TRUE(picks.accept_path_for_session("/games/gta"));

  for (int i = 0; i < 32; ++i) {
    picks.remember_picked_path("/a/" + std::to_string(i));
    ASSERT_TRUE(picks.accept_path_for_session("/a/" + std::to_string(i)));
  }
  clock.now += 3600s;  // every pick expired: only the lasting list answers
  EXPECT_FALSE(picks.accept_path_for_session("/games/gta"));  // the oldest of 33 left
  EXPECT_TRUE(picks.accept_path_for_session("/a/0"));
  EXPECT_TRUE(picks.accept_path_for_session("/a/31"));
}

TEST(PickedPathsTest, ChecksFromOtherThreadsWhileDropsArrive) {
  PickedPaths picks;
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) picks.remember_picked_path("/w/" + std::to_string(i % 80));
  });
  int seen = 0;
  for (int i = 0; i < 500; ++i) seen += picks.accept_path_for_session("/w/" + std::to_string(i % 80)) ? 1 : 0;
  writer.join();
  EXPECT_LE(seen, 500);
  picks.remember_picked_path("/w/x");
  EXPECT_TRUE(picks.is_picked_path("/w/x"));
}

// --- path rules ---------------------------------------------------------------------------------

struct RulesFixture : ::testing::Test {
  FakeClock clock;
  PickedPaths picks{clock.fn()};
  std::vector<MountEntry> mounts = {{"/", "ext4"},
                                    {"/mnt/nas", "cifs"},
                                    {"/mnt/nas/local", "ext4"},
                                    {"/home/u/remote", "fuse.sshfs"},
                                    {"/srv/nfs", "nfs4"}};
  PathRules rules{picks, [this] { return mounts; }};
};

TEST_F(RulesFixture, NormalisingRefusesUnsafeForms) {
  struct Case {
    std::string text;
    std::string_view message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"  /home/u/Mods/pack.zip \n", ""},
      {"", path_text::not_on_this_pc},
      {"   ", path_text::not_on_this_pc},
      {std::string("/home/u/a\0b", 11), path_text::not_on_this_pc},
      {"Mods/pack.zip", path_text::not_on_this_pc},
      {"~/pack.zip", path_text::not_on_this_pc},
      {"/home/u/Mods/../x", path_text::not_on_this_pc},
      {"/home/u/ads:stream", path_text::not_on_this_pc},
      {"/home/u/Mods/con.txt", path_text::not_on_this_pc},
      {"/home/u/Mods/Com1 .log", path_text::not_on_this_pc},
      {"/home/u/Mods/LPT\u00B2", path_text::not_on_this_pc},
      {"/home/u/Mods/console.txt", ""},
      {"/home/u/Mods/.con", ""},
      {"/home/u/Mods/COM10", ""},
      {"//server/share/x", path_text::not_local},
      {"/dev/sda", path_text::not_local},
      {"/proc/self/root", path_text::not_local},
      {"/sys", path_text::not_local},
      {"/device/x", ""},
      {"/run/user/1000/gvfs/smb-share:server=x/y", path_text::not_local},
      {"/mnt/nas/mods", path_text::not_local},
      {"/mnt/nas", path_text::not_local},
      {"/mnt/nas/local/mods", ""},
      {"/mnt/nasty/mods", ""},
      {"/home/u/remote/x.zip", path_text::not_local},
      {"/srv/nfs/x", path_text::not_local},
  };
  for (const auto& c : cases) {
    auto result = rules.normalize_picked_path(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(result) << c.text << ": " << result.error().message;
      EXPECT_EQ(result->string(), std::string(platform::trim(c.text)));
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().code, core_types::ErrorCode::Validation) << c.text;
      EXPECT_EQ(result.error().message, c.message) << c.text;
      EXPECT_FALSE(result.error().details);
    }
  }
}

TEST_F(RulesFixture, SystemFoldersAndTheRoot) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"/", path_text::drive_root},
      {"/.", path_text::drive_root},
      {"/usr/share/x", path_text::system_folder},
      {"/etc", path_text::system_folder},
      {"/lib64/x", path_text::system_folder},
      {"/var/lib/x", path_text::system_folder},
      {"/home/u/.wine/drive_c/windows/system32", path_text::system_folder},
      {"/home/u/.wine/drive_c/Program Files (x86)/Game", path_text::system_folder},
      {"/home/u/.wine/drive_c/ProgramData", path_text::system_folder},
      {"/home/u/.wine/drive_c/Games/GTA", ""},
      {"/home/u/usr", ""},
      {"/opt/games", ""},
      {"/library/games", ""},
      {"/libx32", path_text::system_folder},
  };
  for (const auto& c : cases) {
    picks.remember_picked_path(c.text);
    auto result = rules.check_picked_folder(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(result) << c.text;
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().message, c.message) << c.text;
    }
  }
  // The game folder check has no folder refusals: the root needs only a pick.
  picks.remember_picked_path("/");
  EXPECT_TRUE(rules.check_picked_game_folder("/"));
}

TEST_F(RulesFixture, KindTestsComeBeforeThePickRule) {
  using core_types::ErrorCode;
  auto rar = rules.check_picked_package_file("/home/u/x.RAR");
  ASSERT_FALSE(rar);
  EXPECT_EQ(rar.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_EQ(rar.error().message, path_text::unsupported_archive);

  struct Case {
    PathResult result;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {rules.check_picked_image("/home/u/a.bmp"), path_text::image_kind},
      {rules.check_picked_package_file("/home/u/.zip"), path_text::package_kind},
      {rules.check_picked_launcher_exe("/home/u/launcher.exe/"), path_text::launcher_kind},
      {rules.check_picked_extra_file("/home/u/x.docx"), path_text::extra_file_kind},
      {rules.check_picked_profile_file("/home/u/x.json"), path_text::profile_kind},
      {rules.check_picked_built_package("/home/u/x.7z", "/data/studio/builds"), path_text::package_kind},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.message;
    EXPECT_EQ(c.result.error().code, ErrorCode::Validation);
    EXPECT_EQ(c.result.error().message, c.message);
  }

  auto unpicked = rules.check_picked_package_file("/home/u/Archive.ZIP");
  ASSERT_FALSE(unpicked);
  EXPECT_EQ(unpicked.error().code, ErrorCode::PermissionDenied);
  EXPECT_EQ(unpicked.error().message, "Choose the file again with the picker (or drop it on the window).");
  auto game = rules.check_picked_game_folder("/games/gta");
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().message, "Choose the game folder again with the picker (or drop it on the window).");

  picks.remember_picked_path("/home/u/Archive.ZIP");
  auto picked = rules.check_picked_package_file("  /home/u/Archive.ZIP ");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->string(), "/home/u/Archive.ZIP");
  EXPECT_FALSE(rules.check_picked_package_file("/home/u/archive.zip"));  // another file on Linux
}

TEST_F(RulesFixture, TimedAndLastingRules) {
  picks.remember_picked_path("/games/gta");
  picks.remember_picked_path("/home/u/staging");
  ASSERT_TRUE(rules.check_picked_game_folder("/games/gta"));
  clock.now += 899s;
  EXPECT_TRUE(rules.check_picked_folder("/home/u/staging"));
  clock.now += 1s;
  auto expired = rules.check_picked_folder("/home/u/staging");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "Choose the folder again with the picker (or drop it on the window).");
  clock.now += 3600s;
  EXPECT_TRUE(rules.check_picked_game_folder("/games/gta"));
}

TEST_F(RulesFixture, BuiltPackagesInsideTheBuildsFolderNeedNoPick) {
  const std::filesystem::path builds = "/home/u/.local/share/quorvel/studio/builds";
  EXPECT_TRUE(rules.check_picked_built_package("/home/u/.local/share/quorvel/studio/builds/p-1.0.qorv", builds));
  auto elsewhere = rules.check_picked_built_package("/home/u/p-1.0.qorv", builds);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().message, "Choose the package again with the picker (or drop it on the window).");
  EXPECT_FALSE(rules.check_picked_built_package("/home/u/.local/share/quorvel/studio/builds-old/p.qorv", builds));
}

TEST(PathExtensionTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/Archive.ZIP", "zip"}, {"/a/.zip", ""},     {"/a/b.tar.GZ", "gz"}, {"/a/..", ""},
      {"/a/noext", ""},          {"/a/dir/", ""},     {"/a/x.", ""},         {"/a/v1.2/x", ""},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(path_extension_lower(path), ext) << path;
}

TEST(AcceptPickedPathTest, AnswersAreRecordedAndUrlsConverted) {
  FakeClock clock;
  PickedPaths picks(clock.fn());
  auto cancelled = accept_picked_path(std::nullopt, picks);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());

  auto plain = accept_picked_path(DialogChoice{"/home/u/My Mods/pack.zip"}, picks);
  ASSERT_TRUE(plain && plain->has_value());
  EXPECT_TRUE(picks.is_picked_path("/home/u/My Mods/pack.zip"));

  // A name that is not UTF-8 is answered and recorded as the same text, U+FFFD in place of the byte.
  auto lossy = accept_picked_path(DialogChoice{"/home/u/caf\xe9"}, picks);
  ASSERT_TRUE(lossy && lossy->has_value());
  EXPECT_EQ(**lossy, "/home/u/caf\xef\xbf\xbd");
  EXPECT_TRUE(picks.is_picked_path("/home/u/caf\xef\xbf\xbd"));

  auto url = accept_picked_path(DialogChoice{"file:///home/u/Caf%C3%A9%20Mods/", true}, picks);
  ASSERT_TRUE(url && url->has_value()) << (url ? std::string("none") : url.error().message);
  EXPECT_EQ(**url, "/home/u/Caf\u00e9 Mods/");
  EXPECT_TRUE(picks.is_picked_path("/home/u/Caf\u00e9 Mods"));

  // A local name that merely begins like a URL is a name.
  auto named = accept_picked_path(DialogChoice{"file:x"}, picks);
  ASSERT_TRUE(named && named->has_value());
  EXPECT_EQ(**named, "file:x");

  // Every URL that names no local file gets the one message.
  const std::string bad_urls[] = {"file://server/share/x", "file:///a%00b", "file:///a?x=1", "sftp://host/a"};
  for (const auto& bad : bad_urls) {
    auto refused = accept_picked_path(DialogChoice{bad, true}, picks);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code, core_types::ErrorCode::Internal);
    EXPECT_EQ(refused.error().message, "URL is not a valid path") << bad;
    EXPECT_FALSE(refused.error().details) << bad;
  }
  EXPECT_FALSE(picks.is_picked_path("/a"));
}

}  // namespace
}  // namespace qv::commands
