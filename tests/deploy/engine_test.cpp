#include "qv/deploy/engine.hpp"
#include "qv/deploy/fault_fs.hpp"
#include "qv/deploy/volume_probe.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

struct NotRunning : GameRunningProbe {
  bool is_game_running(const InstallContext&) override { return false; }
};

TEST(DeployEngineTest, EffectiveMethodAndFallbackMemory) {
  DeployEngine engine(linux_fs(), std::make_shared<NotRunning>());
  EXPECT_EQ(engine.policy().attempts, 6u);
  EXPECT_EQ(engine.effective_method("/a", "/b", DeployMethod::Hardlink), DeployMethod::Copy);
  EXPECT_EQ(engine.effective_method("/a", "/b", DeployMethod::Symlink), DeployMethod::Symlink);
  engine.remember_copy_fallback("/a", "/b", DeployMethod::Symlink);
  EXPECT_EQ(engine.effective_method("/a", "/b", DeployMethod::Symlink), DeployMethod::Copy);
  EXPECT_EQ(engine.effective_method("/b", "/a", DeployMethod::Symlink), DeployMethod::Symlink);
  EXPECT_EQ(engine.effective_method("/a", "/a", DeployMethod::Copy), DeployMethod::Copy);
  EXPECT_EQ(engine.effective_method("/a", "/a", DeployMethod::Hardlink), DeployMethod::Hardlink);
}

TEST(VolumeProbeTest, ProbesTheNearestFolderAndCaches) {
  test::TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  auto now = VolumeProbe::Clock::now();
  VolumeProbe probe(fs, [&] { return now; });
  auto info = probe.probe(dir / "mods/not/yet").value();
  EXPECT_TRUE(info.hardlink);
  EXPECT_TRUE(info.symlink);
  EXPECT_GT(info.free_bytes, 0u);
  EXPECT_EQ(info.volume, volume_root_of(*linux_fs(), dir.path()).native());
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".quorvel-volprobe-", 0), std::string::npos);
  fs->trace(true);
  now += std::chrono::hours(1);
  auto again = probe.probe(dir.path()).value();
  EXPECT_EQ(again.volume, info.volume);
  EXPECT_TRUE(again.hardlink && again.symlink);
  for (const auto& call : fs->trace_log()) EXPECT_NE(call.rfind("link", 0), 0u) << call;  // answered from the cache
  EXPECT_FALSE(probe.probe("relative-nothing/x"));
}

TEST(VolumeProbeTest, ReadOnlyFolderIsNotCached) {
  test::TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  fs->set_injector([](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::WriteFile) return IoError::from_errno(EACCES);
    return std::nullopt;
  });
  VolumeProbe probe(fs);
  auto info = probe.probe(dir.path()).value();
  EXPECT_FALSE(info.hardlink);
  EXPECT_FALSE(info.symlink);
  fs->set_injector(nullptr);
  EXPECT_TRUE(probe.probe(dir.path()).value().hardlink);  // probed again at once
}

}  // namespace
}  // namespace qv::deploy
