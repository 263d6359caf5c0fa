// The game session context a start hands to the launch: the loader runtime's folder and build, the
// game build, the deployed mods as the library knows them, over real files and a real library.
#include "qv/backend/games/game_session_start.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "library_fixture.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::backend {
namespace {

namespace fs = std::filesystem;

void put_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class GameSessionStart : public core::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    target = install("i1", true);
    ASSERT_TRUE(repo->save_install(target));
  }

  // A deployment with one file of each (reference, version id), in this order.
  static core_types::DeployedState deployment(const std::vector<std::pair<std::string, std::string>>& mods) {
    core_types::DeployedState state;
    state.install_id = "i1";
    int n = 0;
    for (const auto& [reference, version_id] : mods) {
      const std::string path = fmt::format("file{:04}.dat", n++);
      core_types::DeployedEntry entry;
      entry.origin = core_types::DeployedPackageOrigin{core::test::ref(reference), version_id, {}, path};
      state.files.emplace(core_types::DeployTarget{core_types::TargetRoot::Game, path, path}, entry);
    }
    return state;
  }

  void bind(std::optional<std::string> program) {
    core_types::LaunchBinding binding;
    binding.definition.id = core::test::ref("ab/larp");
    binding.definition.version = *platform::Version::parse("2.1.0");
    binding.program = std::move(program);
    target.launch = binding;
  }

  GameLaunchContext context(bool clean, const core_types::DeployedState& state) {
    return build_game_session(nullptr, target, clean, *repo, state);
  }

  core_types::StoredInstall target;
};

TEST_F(GameSessionStart, TheRuntimeFolderIsTheProgramsOrAboveABinFolder) {
  struct Case {
    std::string program;
    std::optional<std::string> folder;
  } cases[] = {
      {"/opt/larp/bin/larp.exe", "/opt/larp"},
      {"/opt/larp/BIN/larp.exe", "/opt/larp"},
      {"/opt/larp/Bin/larp.exe", "/opt/larp"},
      {"/opt/larp/bin64/larp.exe", "/opt/larp/bin64"},
      {"/opt/larp/bin/x64/larp.exe", "/opt/larp/bin/x64"},
      {"larp.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    auto folder = session_runtime_folder(c.program);
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder) << c.program;
  }
}

TEST_F(GameSessionStart, TheRuntimeBuildIsTheFirstThreeLinesOfAtMost512Bytes) {
  const fs::path runtime = dir.path() / "larp";
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> build;
  } cases[] = {
      {"five lines", "  2.4.1 \r\nbranch main\r\n commit abc\nfour\nfive\n", "2.4.1 branch main commit abc"},
      {"an empty line counts", "2.4.1\n\ncommit abc\n", "2.4.1  commit abc"},
      {"one line", "build 7", "build 7"},
      {"blank", " \n\t\n  \n", std::nullopt},
      {"long", "first\n" + std::string(2000, 'x'), "first " + std::string(128 - 6, 'x')},
      // The third line starts at byte 504 and is read up to byte 512.
      {"cut at 512", "v1\n" + std::string(500, ' ') + "\n0123456789abc", "v1  01234567"},
  };
  for (const auto& c : cases) {
    put_text(runtime / "BUILD.txt", c.text);
    EXPECT_EQ(read_runtime_build(runtime), c.build) << c.name;
  }
  fs::remove(runtime / "BUILD.txt");
  EXPECT_EQ(read_runtime_build(runtime), std::nullopt);
  fs::create_directories(runtime / "BUILD.txt");
  EXPECT_EQ(read_runtime_build(runtime), std::nullopt);
  fs::remove(runtime / "BUILD.txt");

  // A link to a file outside the folder is not read; one to a file inside it is.
  put_text(dir.path() / "elsewhere" / "BUILD.txt", "secret 1");
  fs::create_symlink(dir.path() / "elsewhere" / "BUILD.txt", runtime / "BUILD.txt");
  EXPECT_EQ(read_runtime_build(runtime), std::nullopt);
  fs::remove(runtime / "BUILD.txt");
  put_text(runtime / "meta" / "build.txt", "inner 2");
  fs::create_symlink(runtime / "meta" / "build.txt", runtime / "BUILD.txt");
  EXPECT_EQ(read_runtime_build(runtime), "inner 2");
}

TEST_F(GameSessionStart, TheGameBuildNeedsTwoToSixNumbers) {
  struct Case {
    std::vector<std::uint32_t> parts;
    std::optional<std::string> text;
  } cases[] = {
      {{1, 0}, "1.0"},
      {{1, 0, 2, 3, 4, 5}, "1.0.2.3.4.5"},
      {{1}, std::nullopt},
      {{1, 2, 3, 4, 5, 6, 7}, std::nullopt},
  };
  for (const auto& c : cases) {
    target.build_version = manifest::build_version_from_parts(c.parts).value();
    EXPECT_EQ(session_game_build(target), c.text) << c.parts.size();
  }
  target.build_version.reset();
  EXPECT_EQ(session_game_build(target), std::nullopt);
}

TEST_F(GameSessionStart, TheModsAreTheDeployedOnesByIdAsTheLibraryKnowsThem) {
  // The name is the mod's own in the library, not the one the deployed version's manifest gives
  // (an older version, pinned, may still carry an earlier name).
  ASSERT_TRUE(repo->save_mod(mod("i1", "zed/cars", "Zed's Cars")));
  auto zed = version("i1", "zed/cars", "v-zed", "2.0.1");
  zed.manifest.name = "Zed's Old Cars";
  ASSERT_TRUE(repo->save_version(zed, {}));
  const auto state = deployment({{"zed/cars", "v-zed"}, {"amy/maps", "v-gone"}, {"zed/cars", "v-other"}});
  GameLaunchContext modded = context(false, state);
  ASSERT_EQ(modded.game.mods.size(), 2u);
  EXPECT_EQ(modded.game.mods[0], (diagnostics::game_crash::Mod{"amy/maps", "v-gone", std::nullopt, std::nullopt}));
  EXPECT_EQ(modded.game.mods[1], (diagnostics::game_crash::Mod{"zed/cars", "2.0.1", "Zed's Cars", std::nullopt}));
  EXPECT_EQ(modded.game.mode, diagnostics::game_crash::Mode::modded);
  EXPECT_EQ(modded.game.loader, "direct");
  EXPECT_EQ(modded.game.loader_version, std::nullopt);
  EXPECT_EQ(modded.loader_folder, std::nullopt);
  EXPECT_EQ(modded.game_folder, target.root);
  EXPECT_EQ(modded.consent, std::nullopt);

  GameLaunchContext clean = context(true, state);
  EXPECT_TRUE(clean.game.mods.empty());
  EXPECT_EQ(clean.game.mode, diagnostics::game_crash::Mode::clean);

  // 200 deployed mods: the first 128 by id.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 199; i >= 0; --i) many.emplace_back(fmt::format("m{:03}/pack", i), fmt::format("v{}", i));
  const auto listed = context(false, deployment(many)).game.mods;
  ASSERT_EQ(listed.size(), 128u);
  EXPECT_EQ(listed.front().id, "m000/pack");
  EXPECT_EQ(listed.back().id, "m127/pack");
}

TEST_F(GameSessionStart, ABoundLoaderNamesItselfAndItsRuntime) {
  const fs::path program = dir.path() / "larp" / "bin" / "larp.exe";
  put_text(program, "program");
  put_text(dir.path() / "larp" / "BUILD.txt", "r42\n");
  bind(program.string());
  GameLaunchContext with_program = context(false, {});
  EXPECT_EQ(with_program.game.loader, "ab/larp");
  EXPECT_EQ(with_program.game.loader_version, "2.1.0");
  EXPECT_EQ(with_program.loader_folder, dir.path() / "larp");
  EXPECT_EQ(with_program.game.runtime_build, "r42");

  bind(std::nullopt);
  GameLaunchContext without = context(false, {});
  EXPECT_EQ(without.game.loader, "ab/larp");
  EXPECT_EQ(without.loader_folder, std::nullopt);
  EXPECT_EQ(without.game.runtime_build, std::nullopt);
}

}  // namespace
}  // namespace qv::backend
