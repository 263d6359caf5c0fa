#include "qv/game/game_service.hpp"

#include <gtest/gtest.h>

#include "fake_launcher.hpp"
#include "pe_builder.hpp"
#include "qv/game/game_port.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::FakeLauncher;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class FixedDefinition : public DefinitionSource {
public:
    DefinitionPtr gsd;
    DefinitionPtr current() const override { return gsd; }
};

class GameServiceTest : public ::testing::Test {
protected:
    GameServiceTest() {
        auto def = std::make_shared<Definition>();
        def->executables = {"GTA6.exe"};
        def->stores.rockstar = gsd::doc::RockstarStore{};
        def->stores.rockstar->default_paths = {(dir / "games/GTA VI").string(), (dir / "games/Locked").string()};
        def->roots["documents"].path = "{documents}/Rockstar Games/GTA VI";
        definitions->gsd = def;
        env->folders[KnownFolder::Documents] = dir / "Documents";
        fs::create_directories(dir / "Documents/Rockstar Games/GTA VI");
    }

    TempDir dir;
    std::shared_ptr<FakeEnv> env = std::make_shared<FakeEnv>();
    std::shared_ptr<FixedDefinition> definitions = std::make_shared<FixedDefinition>();
    GameService service{env, definitions, std::make_shared<FakeLauncher>()};
    platform::LogCapture logs;
};

TEST_F(GameServiceTest, DetectIdentifiesEveryCandidateAndKeepsUnreadableOnes) {
    write_file(dir / "games/GTA VI/GTA6.exe", testing::PeBuilder::build({.file_version = {{1, 0, 2904, 0}}}));
    write_file(dir / "games/Locked/GTA6.exe", "MZ");
    fs::permissions(dir / "games/Locked/GTA6.exe", fs::perms::none);
    const bool can_lock = ::access((dir / "games/Locked/GTA6.exe").c_str(), R_OK) != 0;  // not as root

    const auto games = service.detect();
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].root, dir / "games/GTA VI");
    EXPECT_EQ(games[0].store, GameStore::Rockstar);
    EXPECT_EQ(games[0].build.version, (std::vector<std::uint32_t>{1, 0, 2904, 0}));
    EXPECT_TRUE(games[0].build.exe_sha256.has_value());
    EXPECT_TRUE(games[0].build.exe_found);
    EXPECT_EQ(games[0].documents, dir / "Documents/Rockstar Games/GTA VI");
    EXPECT_TRUE(games[1].build.exe_found);  // located, also where it could not be read
    if (can_lock) {
        EXPECT_FALSE(games[1].build.exe_sha256.has_value());
        EXPECT_TRUE(logs.has_message("could not identify detected install"));
    }
    fs::permissions(dir / "games/Locked/GTA6.exe", fs::perms::owner_all);
}

TEST_F(GameServiceTest, NoDefinition) {
    definitions->gsd.reset();
    EXPECT_TRUE(service.detect().empty());
    std::size_t warnings = 0;
    for (const auto& r : logs.records()) warnings += r.message == "game detection skipped: no game support definition loaded";
    EXPECT_EQ(warnings, 1u);
    auto id = service.identify_install(dir / "games/GTA VI");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), core_types::CoreError::internal("game support definition not loaded"));
    EXPECT_EQ(id.error().message(), "Internal error: game support definition not loaded");
}

TEST_F(GameServiceTest, IdentifyInstallErrorsBecomeCoreErrors) {
    fs::create_directories(dir / "empty");
    auto id = service.identify_install(dir / "empty");
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().is<core_types::error_kind::GameNotFound>());
    EXPECT_EQ(id.error().get_if<core_types::error_kind::GameNotFound>()->message,
              (dir / "empty").string() + ": none of GTA6.exe found");
    write_file(dir / "empty/GTA6.exe", "not a PE file");
    id = service.identify_install(dir / "empty");
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->version);
    EXPECT_TRUE(id->exe_sha256.has_value());
    EXPECT_TRUE(id->exe_found);
}

TEST_F(GameServiceTest, RunningByNameAndFolder) {
    const fs::path game = dir / "Games/GTA VI";
    env->process_list = {{"gta6.EXE", std::nullopt, 1}, {"GTA6.exe", std::nullopt, 2}};
    env->images[1] = "/elsewhere/GTA6.exe";
    env->images[2] = (game / "bin/GTA6.exe").string();
    EXPECT_TRUE(service.is_running(game.string() + "/"));
    env->images[2] = (dir / "games/gta vi/bin/GTA6.exe").string();  // another folder on Linux
    EXPECT_FALSE(service.is_running(game));
    env->images[2] = "/other/GTA6.exe";
    EXPECT_FALSE(service.is_running(game));
    env->images.erase(2);  // image cannot be read
    EXPECT_TRUE(service.is_running(game));
    env->images[2] = "/other/GTA6.exe";

    // A launch method's process names count wherever they run.
    env->process_list.push_back({"Launcher.EXE", std::nullopt, 3});
    env->images[3] = "/far/away/Launcher.exe";
    InstallRecord install{"i", game, GameStore::Manual, LaunchBinding{}};
    install.binding->method.process_names = {"launcher.exe"};
    service.refresh_process_names(install);
    EXPECT_TRUE(service.is_running(game));
    install.binding.reset();
    service.refresh_process_names(install);
    EXPECT_FALSE(service.is_running(game));

    // Definition process names take the place of its executables; without a definition the
    // built-in names are used.
    env->process_list = {{"PlayGTAVI.exe", std::nullopt, 5}};
    EXPECT_FALSE(service.is_running(game));
    definitions->gsd.reset();
    EXPECT_TRUE(service.is_running(game));
}

// Installs in folders that differ only in letter case keep their launch methods' process names
// apart, also for the deploy engine's probe, which asks with the stored names without refreshing
// them: a refresh of one install neither lends its names to the other nor takes the other's away.
TEST_F(GameServiceTest, LaunchMethodProcessNamesAreKeptPerInstall) {
    auto shared = std::make_shared<GameService>(env, definitions, std::make_shared<FakeLauncher>());
    const GamePort port(shared);
    ServiceRunningProbe probe(shared);
    InstallRecord upper{"upper", dir / "games/GTA6", GameStore::Manual, LaunchBinding{}};
    upper.binding->method.process_names = {"LauncherA.exe"};
    InstallRecord lower{"lower", dir / "games/gta6", GameStore::Manual, std::nullopt};
    const auto deploy_into = [](const InstallRecord& install) {
        deploy::InstallContext ctx;
        ctx.install_id = install.id;
        ctx.game_root = install.root;
        return ctx;
    };
    env->process_list = {{"LauncherA.exe", std::nullopt, 3}};
    env->images[3] = "/opt/launcher/LauncherA.exe";

    EXPECT_TRUE(port.is_running(upper));
    EXPECT_FALSE(port.is_running(lower));
    EXPECT_TRUE(probe.is_game_running(deploy_into(upper)));
    EXPECT_FALSE(probe.is_game_running(deploy_into(lower)));

    lower.binding = LaunchBinding{};
    lower.binding->method.process_names = {"LauncherB.exe"};
    EXPECT_FALSE(port.is_running(lower));
    EXPECT_TRUE(probe.is_game_running(deploy_into(upper)));
}

}  // namespace
}  // namespace qv::game
