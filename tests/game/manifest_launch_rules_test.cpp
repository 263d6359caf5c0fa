#include "qv/game/manifest_launch_rules.hpp"

#include <gtest/gtest.h>

#include "qv/game/launch_checks.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(ManifestLaunchRules, CommandsChecksAndIssuesThroughThePackageRules) {
    TempDir dir;
    const fs::path game = dir / "game";
    write_file(game / "GTA6.exe", "MZ");
    write_file(dir / "loader/Launcher.exe", "MZ");
    manifest::LaunchSpec spec;
    spec.program.file_names = {"Launcher.exe"};
    spec.args = {"--game", "{gameExe}"};
    spec.working_dir = "{gameRoot}/bin";
    spec.checks.push_back(manifest::LaunchCheck{"needs x", std::string("{gameRoot}/x.txt"), std::nullopt, "x is missing",
                                                manifest::LaunchCheckLevel::Error});
    auto binding = make_launch_binding("Loader X", {}, spec, {}, {}, dir / "loader/Launcher.exe");

    Definition gsd;
    gsd.executables = {"GTA6.exe"};
    FakeEnv env;
    InstallRecord install{"i", game, GameStore::Manual, binding};
    const auto values = launch_placeholder_values(env, &gsd, game, binding.program);
    auto command = binding.rules->build_launch_command(LaunchMode::Modded, values);
    ASSERT_TRUE(command) << command.error().text;
    EXPECT_EQ(command->args, (std::vector<std::string>{"--game", (game / "GTA6.exe").string()}));
    EXPECT_EQ(command->working_dir, game.string() + "/bin");
    EXPECT_TRUE(binding.rules->allowed_program_name("launcher.EXE"));
    EXPECT_FALSE(binding.rules->allowed_program_name("cmd.exe"));

    EXPECT_EQ(evaluate_launch_checks(env, install, binding, binding.program), (std::vector<std::uint8_t>{1}));
    write_file(game / "x.txt", "");
    EXPECT_EQ(evaluate_launch_checks(env, install, binding, binding.program), (std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(launch_method_issues(env, gsd, install, binding).empty());

    fs::remove(game / "GTA6.exe");
    const auto issues = launch_method_issues(env, gsd, install, binding);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, LaunchIssueCode::GameExeMissing);
}

}  // namespace
}  // namespace qv::game
