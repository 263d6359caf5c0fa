// What a move of a game file onto another disk makes of its mode. The game folder may be one other
// users can write (a games folder they share): a file one of them put there is moved aside into
// the backups when a mod takes its name, and put back by Restore vanilla. Across disks each move
// is a copy, and the copy is the player's file.
#include <sys/stat.h>

#include <fmt/format.h>

#include "qv/deploy/apply.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::kNoCancel;
using test::TempDir;
using test::World;
namespace fs = std::filesystem;

// The mode bits of `p` in octal, as chmod takes them.
std::string mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "missing";
  return fmt::format("{:04o}", st.st_mode & 07777);
}

std::string octal(mode_t mode) { return fmt::format("{:04o}", mode); }

// A file with the set-user-ID, set-group-ID or sticky bit that another user put in the game
// folder (mode 0777 here): neither its copy in the backups nor the one Restore vanilla puts back
// keeps the bit, which would make it a program of the player's that runs as the player for
// whoever starts it. Its content and permission bits come back as they were.
TEST(MovedGameFileModesTest, ACopyOntoAnotherDiskKeepsNoSetIdOrStickyBit) {
  struct Case {
    const char* name;
    mode_t planted;
  };
  const std::vector<Case> cases = {
      {"set-user-ID", 04755},
      {"set-group-ID", 02755},
      {"both, writable by the group", 06775},
      {"sticky", 01644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir staging;  // in memory
    World w{staging.path()};
    const test::DiskDir disk{"qv-moved-modes"};
    const fs::path game = disk / "game";
    fs::create_directories(game);
    fs::permissions(game, fs::perms::all);
    if (!test::on_two_file_systems(game, staging.path())) GTEST_SKIP() << "the temporary folder and /dev/shm are one file system here";
    w.ctx.game_root = game;
    w.ctx.roots = {{"game", game}};
    const fs::path planted = game / "x.dll";
    test::write_text(planted, "#!/bin/sh\necho another user's\n");
    ASSERT_EQ(::chmod(planted.c_str(), c.planted), 0);
    ASSERT_EQ(mode_of(planted), octal(c.planted));

    DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
    auto d = run_deploy(engine, w.ctx, w.plan(engine.fs(), {w.file("v1", "x.dll", "MODX", DeployMethod::Copy)}), "d1",
                        nullptr, kNoCancel);
    ASSERT_TRUE(d) << d.error().to_text();
    const fs::path backup = w.staging() / "backups/d1/game/x.dll";
    EXPECT_EQ(test::read_text(backup), "#!/bin/sh\necho another user's\n");
    EXPECT_EQ(mode_of(backup), octal(c.planted & 0777)) << "the backup";

    auto u = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
    ASSERT_TRUE(u) << u.error().to_text();
    EXPECT_EQ(test::read_text(planted), "#!/bin/sh\necho another user's\n");
    EXPECT_EQ(mode_of(planted), octal(c.planted & 0777)) << "the file put back";
  }
}

}  // namespace
}  // namespace qv::deploy
