// The bootstrap check before a modded start, over a real deployment in a temporary game folder.
#include "launch_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qv/core/games/launch_setup.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/deploy/port.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core {
namespace {

struct GameNeverRuns : deploy::GameRunningProbe {
  bool is_game_running(const deploy::InstallContext&) override { return false; }
};

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class LaunchBootstrapTest : public test::LaunchTest {
 protected:
  static constexpr std::string_view kBoot = "quorvel/loader-support/Boot.exe";
  static constexpr std::string_view kContent = "MZ bootstrap of the support package";

  void SetUp() override {
    LaunchTest::SetUp();
    auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
    v1.manifest.launch->bootstrap =
        manifest::LaunchBootstrap{manifest::parse_install_target(fmt::format("game:/{}", kBoot)).value(), {}};
    bind(v1, "/opt/vad/VadIror.exe");
    std::filesystem::create_directories(target.root);
  }

  CorePorts real_ports() {
    CorePorts p = ports();
    p.deploy = engine;
    return p;
  }

  // Deploys the support package's bootstrap into the game folder and returns the deployment.
  DeployedState deploy_bootstrap() {
    const auto staging = dir.path() / "staging-mods/ab/support/1";
    write_file(staging / kBoot, kContent);
    CorePlan plan;
    plan.deploy_id = "d-1";
    plan.profile = "profile-1";
    PlannedFile file;
    file.origin = PlanPackageOrigin{test::ref("ab/support"), "s1", staging, std::string(kBoot)};
    file.size = kContent.size();
    file.sha256 = platform::sha256(kContent);
    plan.files[DeployTarget{TargetRoot::Game, std::string(kBoot), "quorvel/loader-support/boot.exe"}] = file;
    auto state = engine->apply(plan, deploy_record_of(target), nullptr, std::make_shared<std::atomic<bool>>(false));
    EXPECT_TRUE(state.has_value()) << state.error().message();
    return state ? *state : DeployedState{};
  }

  std::shared_ptr<deploy::EngineDeployPort> engine = deploy::new_deploy_port(std::make_shared<GameNeverRuns>());
};

const std::string kChanged =
    "The launch bootstrap at game:/quorvel/loader-support/Boot.exe is missing or changed since deployment. Reinstall "
    "its support dependency, then press Play again.";

TEST_F(LaunchBootstrapTest, AnEditedOrRemovedBootstrapRefusesAModdedStartButNotACleanOne) {
  const DeployedState deployment = deploy_bootstrap();
  const auto on_disk = target.root / kBoot;
  ASSERT_TRUE(std::filesystem::is_regular_file(on_disk));
  auto r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  EXPECT_TRUE(r.has_value()) << r.error().message();

  // Edited after the deploy, keeping its size: in place (through the hard link, when it is one)
  // and as a new file.
  std::string edited(kContent);
  edited.back() = '!';
  write_file(on_disk, edited);
  r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(kChanged));
  std::filesystem::remove(on_disk);
  write_file(on_disk, edited);
  r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(kChanged));
  // A clean start never looks at it.
  EXPECT_TRUE(verify_launch_bootstrap(real_ports(), target, true, deployment).has_value());

  std::filesystem::remove(on_disk);
  r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(kChanged));
}

// A bootstrap whose staged copy is gone is a support dependency to reinstall, even while the file
// in the game folder is still in place and unchanged; edited as well, it is refused the same way.
TEST_F(LaunchBootstrapTest, AGoneStagedCopyRefusesAModdedStart) {
  const DeployedState deployment = deploy_bootstrap();
  std::filesystem::remove(dir.path() / "staging-mods/ab/support/1" / kBoot);
  auto r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(kChanged));
  EXPECT_TRUE(verify_launch_bootstrap(real_ports(), target, true, deployment).has_value());

  std::string edited(kContent);
  edited.back() = '!';
  std::filesystem::remove(target.root / kBoot);
  write_file(target.root / kBoot, edited);
  r = verify_launch_bootstrap(real_ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(kChanged));
}

}  // namespace
}  // namespace qv::core
