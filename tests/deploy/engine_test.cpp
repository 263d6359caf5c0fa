#include "qv/deploy/engine.hpp"
#include "fault_fs.hpp"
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

// Each cache hashes volume texts under its own random key: a text hashes alike within one cache,
// and two caches disagree on it (a fixed key would make them agree every time).
TEST(VolumeProbeTest, VolumeTextsAreHashedUnderAKeyOfTheirOwnCache) {
  const VolumeTextHash one;
  const VolumeTextHash other;
  const std::string text = "/dev/sda1";
  EXPECT_EQ(one(text), one(std::string(text)));
  EXPECT_NE(one(text), other(text));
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

// Where symbolic links can't be made, the answer holds for 30 seconds; the first call after that
// probes again, and once they can be made the answer stays for good.
TEST(VolumeProbeTest, AnAnswerWithoutSymlinksIsAskedAgainAfterThirtySeconds) {
  test::TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  bool symlinks = false;
  int tries = 0;
  fs->set_injector([&](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c != FsCall::Symlink) return std::nullopt;
    ++tries;
    if (!symlinks) return IoError::from_errno(EPERM);
    return std::nullopt;
  });
  auto now = VolumeProbe::Clock::now();
  VolumeProbe probe(fs, [&] { return now; });
  auto first = probe.probe(dir.path()).value();
  EXPECT_TRUE(first.hardlink);
  EXPECT_FALSE(first.symlink);
  EXPECT_EQ(tries, 1);
  symlinks = true;  // the right is granted meanwhile
  now += std::chrono::seconds(29);
  EXPECT_FALSE(probe.probe(dir.path()).value().symlink);  // the cached answer
  EXPECT_EQ(tries, 1);
  now += std::chrono::seconds(1);
  EXPECT_TRUE(probe.probe(dir.path()).value().symlink);  // probed again
  EXPECT_EQ(tries, 2);
  symlinks = false;
  now += std::chrono::hours(1);
  EXPECT_TRUE(probe.probe(dir.path()).value().symlink);  // final for the life of the object
  EXPECT_EQ(tries, 2);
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
