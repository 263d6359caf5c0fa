// Links inside the game folder and the staging root lead nothing out of them. The file system seen
// below those folders reaches every path from them without following a link on the way, and
// refuses one that stands there, naming it; the engine's deploy, roll-forward, removal and restore
// of originals then touch nothing in the folder such a link leads to. Everything runs once more
// in a process whose kernel lacks openat2, where the folders are walked name by name instead.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <thread>

#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/fsops.hpp"
#include "qv/deploy/port.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "world.hpp"

namespace qv::deploy {
namespace {

using test::kNoCancel;
using test::Snapshot;
using test::TempDir;
using test::World;
namespace fs = std::filesystem;

// Replaces `folder` (moved aside into `keep`, when given) with a link to `to`.
void link_in_place(const fs::path& folder, const fs::path& to, const fs::path& keep = {}) {
  if (!keep.empty()) {
    fs::create_directories(keep.parent_path());
    fs::rename(folder, keep);
  } else {
    fs::remove_all(folder);
  }
  fs::create_directories(folder.parent_path());
  fs::create_directories(to);
  fs::create_directory_symlink(to, folder);
}

// The file system's message names the link and says that it is not followed.
::testing::AssertionResult names_link(const std::string& message, const fs::path& link) {
  if (message.find("the link " + link.string() + " on its way is not followed") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "does not name the link " << link << ": " << message;
}

// The engine refuses the link as a target outside the game's roots, naming it.
::testing::AssertionResult refuses_link(const std::string& message, const fs::path& link) {
  if (message.find("target " + link.string() + " is outside the game's known roots") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "does not refuse the link " << link << ": " << message;
}

// ---- the file system below its roots

// Each call on a path below a root, made through a link on the way, is refused with the link
// named and changes nothing where the link leads; writing a file whose own name below a root is a
// link is refused too. Reading a final link, and a root reached through a link of its own path,
// work as they always did.
void calls_through_links_are_refused() {
  TempDir dir;
  const fs::path game = dir / "game";
  const fs::path home = dir / "home";
  const fs::path real_game = dir / "disk/game";
  test::write_text(real_game / "mods/own.txt", "game");
  fs::create_directories(dir / "library");
  fs::create_directory_symlink(real_game, game);  // the game folder's own path may pass a link
  link_in_place(game / "mods", home, real_game / "kept-mods");
  test::write_text(home / "user.txt", "user");
  fs::create_symlink(home / "user.txt", game / "user-link.txt");
  const Snapshot before = test::snapshot(home);

  auto below = linux_fs()->below({game, dir / "library"});
  ASSERT_TRUE(below);
  Fs& fs = *below;
  const Path in_link = game / "mods/new.txt";
  const Path user = game / "mods/user.txt";
  struct Call {
    const char* label;
    std::function<IoResult<void>()> call;
    Path link;  // the link the refusal names
  };
  const auto done = [](auto r) -> IoResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const std::vector<Call> calls = {
      {"mkdir", [&] { return fs.mkdir(game / "mods/sub"); }, game / "mods"},
      {"unlink", [&] { return fs.unlink(user); }, game / "mods"},
      {"rename away", [&] { return fs.rename(user, game / "taken.txt"); }, game / "mods"},
      {"rename in", [&] { return fs.rename(game / "kept-mods/own.txt", in_link); }, game / "mods"},
      {"hard link", [&] { return fs.link(game / "kept-mods/own.txt", in_link); }, game / "mods"},
      {"symbolic link", [&] { return fs.symlink(game / "kept-mods/own.txt", in_link); }, game / "mods"},
      {"copy", [&] { return fs.copy_file(game / "kept-mods/own.txt", in_link); }, game / "mods"},
      {"write", [&] { return fs.write_file(in_link, "x", false); }, game / "mods"},
      {"write in pieces",
       [&] { return done(fs.write_file_pieces(in_link, [](const Fs::PieceSink& s) { s("x"); return true; }, false)); },
       game / "mods"},
      {"mode", [&] { return fs.set_mode(user, 0777); }, game / "mods"},
      {"lock", [&] { return done(fs.lock_exclusive(in_link)); }, game / "mods"},
      {"rmdir", [&] { return fs.rmdir(game / "mods/x"); }, game / "mods"},
      {"list", [&] { return done(fs.list_dir(game / "mods")); }, game / "mods"},
      {"open", [&] { return done(fs.open_folder(game / "mods")); }, game / "mods"},
      {"read", [&] { return done(fs.read_file(user)); }, game / "mods"},
      {"a folder below the link", [&] { return fs.write_file(game / "mods/a/b/c.txt", "x", false); }, game / "mods"},
      {"write over a final link", [&] { return fs.write_file(game / "user-link.txt", "x", false); }, game / "user-link.txt"},
      {"copy over a final link", [&] { return fs.copy_file(game / "kept-mods/own.txt", game / "user-link.txt"); },
       game / "user-link.txt"},
      {"mode of a final link", [&] { return fs.set_mode(game / "user-link.txt", 0777); }, game / "user-link.txt"},
      {"lock through a final link", [&] { return done(fs.lock_exclusive(game / "user-link.txt")); }, game / "user-link.txt"},
  };
  for (const auto& c : calls) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, ELOOP) << c.label << ": " << r.error().message();
    EXPECT_EQ(Path(r.error().link), c.link) << c.label;
    EXPECT_TRUE(names_link(r.error().message(), c.link.std_path())) << c.label;
  }
  EXPECT_EQ(test::snapshot(home), before);
  EXPECT_EQ(test::read_text(home / "user.txt"), "user");
  EXPECT_EQ(fs::status(home / "user.txt").permissions() & fs::perms::others_write, fs::perms::none);

  // What stays as it was: a final link read through, lstat of the link itself, a root's own path
  // passing a link, a path outside the roots, and calls that pass no link.
  EXPECT_EQ(fs.stat(game / "user-link.txt").value().size, 4u);
  EXPECT_TRUE(fs.lstat(game / "user-link.txt").value().is_link());
  EXPECT_TRUE(fs.lstat(game / "mods").value().is_link());
  EXPECT_EQ(fs.read_file(game / "user-link.txt").value(), "user");
  EXPECT_TRUE(fs.open_folder(game));
  EXPECT_EQ(fs.read_file(home / "user.txt").value(), "user");
  EXPECT_TRUE(fs.mkdir(game / "kept-mods/sub"));
  EXPECT_TRUE(fs.write_file(game / "kept-mods/sub/new.txt", "new", true));
  EXPECT_TRUE(fs.rename(game / "kept-mods/sub/new.txt", game / "moved.txt"));
  EXPECT_EQ(test::read_text(real_game / "moved.txt"), "new");
  EXPECT_TRUE(fs.unlink(game / "moved.txt"));
  EXPECT_TRUE(fs.fsync_dir(game / "kept-mods"));
  // A missing folder is missing, not a link.
  auto missing = fs.write_file(game / "nowhere/x.txt", "x", false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
  EXPECT_TRUE(missing.error().link.empty());
  // A way up and out of a root is refused too.
  auto out = fs.write_file(game / "kept-mods/../../escape.txt", "x", false);
  ASSERT_FALSE(out);
  EXPECT_FALSE(fs::exists(dir / "disk/escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
}

// ---- the engine

// The folder a link in the game folder or the staging root leads to, standing for the player's
// home: it holds a file of the player's own.
struct Install {
  TempDir dir;
  World w{dir.path()};
  fs::path home = dir / "home";
  DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};

  Install() { test::write_text(home / ".bashrc", "the player's own"); }
  fs::path game(const std::string& rel) const { return w.game() / rel; }
  DeployResult<Journal> deploy(const std::vector<DesiredFile>& files, const std::string& id, FaultHook* hook = nullptr) {
    DeployEngine run(linux_fs(), std::make_shared<test::GameNotRunning>(), hook);
    return run_deploy(run, w.ctx, w.plan(engine.fs(), files), id, nullptr, kNoCancel);
  }
};

// Plants a link in place of the folder of the first path it is asked about below `folder`, once:
// a link that appears after the checks that come before the first change.
struct LinkOnFirstCall : FaultHook {
  fs::path folder, to;
  std::atomic<bool> done{false};
  LinkOnFirstCall(fs::path f, fs::path t) : folder(std::move(f)), to(std::move(t)) {}
  std::optional<IoError> before_call(FsOp, const Path& path) override {
    if (path.native().starts_with(folder.string() + "/") && !done.exchange(true)) link_in_place(folder, to);
    return std::nullopt;
  }
  bool crash_before_op(std::uint64_t) override { return false; }
};

struct StopBeforeFirstOp : FaultHook {
  std::optional<IoError> before_call(FsOp, const Path&) override { return std::nullopt; }
  bool crash_before_op(std::uint64_t index) override { return index == 0; }
};

struct EngineCase {
  const char* label;
  // Does what the case does, after preparing it; gives the error text of the refusal.
  std::function<std::string(Install&)> run;
  std::function<fs::path(Install&)> link;                  // the link the refusal names
  std::function<void(Install&, const std::string&)> after = {};  // further checks
};

std::string failure(const auto& r) {
  if (r) return "it did not fail";
  return r.error().to_text();
}

const std::vector<EngineCase>& engine_cases() {
  static const std::vector<EngineCase> cases = {
      {"a deploy into linked folders",
       [](Install& i) {
         link_in_place(i.game("mods"), i.home);
         link_in_place(i.game("Data"), i.home / "data");
         return failure(i.deploy({i.w.file("v1", "mods/menu.desktop", "[Desktop Entry]", DeployMethod::Copy),
                                  i.w.file("v1", "Data/tex.rpf", "textures")},
                                 "d1"));
       },
       [](Install& i) { return i.game("Data"); },
       [](Install& i, const std::string&) {
         EXPECT_FALSE(fs::exists(i.home / "menu.desktop"));
         EXPECT_FALSE(fs::exists(i.home / "data/tex.rpf"));
         EXPECT_FALSE(i.w.pending_exists());
       }},
      {"a deploy over a game file in a linked folder",
       [](Install& i) {
         link_in_place(i.game("bin"), i.home / "bin");
         test::write_text(i.home / "bin/x.dll", "the player's library");
         return failure(i.deploy(i.w.v1(), "d1"));
       },
       [](Install& i) { return i.game("bin"); },
       [](Install& i, const std::string&) {
         EXPECT_EQ(test::read_text(i.home / "bin/x.dll"), "the player's library");
         EXPECT_FALSE(fs::exists(i.w.staging() / "backups"));
       }},
      {"a link that appears once the deploy has begun",
       [](Install& i) {
         LinkOnFirstCall hook(i.game("sub"), i.home);
         return failure(i.deploy(i.w.v1(), "d1", &hook));
       },
       [](Install& i) { return i.game("sub"); },
       [](Install& i, const std::string&) {
         EXPECT_FALSE(fs::exists(i.home / "b.dat"));
         EXPECT_EQ(test::read_text(i.game("bin/x.dll")), "ORIGX");  // rolled back
         EXPECT_FALSE(fs::exists(i.game("a.asi")));
       }},
      {"the roll-forward of an interrupted deploy",
       [](Install& i) {
         StopBeforeFirstOp stop;
         EXPECT_FALSE(i.deploy(i.w.v1(), "d1", &stop));
         link_in_place(i.game("sub"), i.home);
         return failure(recover_pending_deploy(i.engine, i.w.ctx, nullptr));
       },
       [](Install& i) { return i.game("sub"); },
       [](Install& i, const std::string& text) {
         // The recovery refuses the target and keeps the pending journal for another go.
         EXPECT_TRUE(text.starts_with("target ")) << text;
         EXPECT_FALSE(fs::exists(i.home / "b.dat"));
         EXPECT_TRUE(i.w.pending_exists());
       }},
      {"a removal whose recorded size and digest the linked file has",
       [](Install& i) {
         DesiredFile f = i.w.file("v1", "mods/.bashrc", "the player's own", DeployMethod::Copy);
         f.sha256 = platform::sha256("the player's own");
         EXPECT_TRUE(i.deploy({f}, "d1"));
         link_in_place(i.game("mods"), i.home);
         return failure(undeploy_everything(i.engine, i.w.ctx, nullptr, kNoCancel));
       },
       [](Install& i) { return i.game("mods"); },
       [](Install& i, const std::string&) { EXPECT_EQ(test::read_text(i.home / ".bashrc"), "the player's own"); }},
      {"the restore of an original whose folder is now a link",
       [](Install& i) {
         test::write_text(i.game("mods/b.desktop"), "the game's own");
         EXPECT_TRUE(i.deploy({i.w.file("v1", "mods/b.desktop", "the mod's")}, "d0"));
         EXPECT_TRUE(fs::exists(i.w.staging() / "backups/d0/game/mods/b.desktop"));
         link_in_place(i.game("mods"), i.home);
         return failure(undeploy_everything(i.engine, i.w.ctx, nullptr, kNoCancel));
       },
       [](Install& i) { return i.game("mods"); },
       [](Install& i, const std::string&) {
         EXPECT_FALSE(fs::exists(i.home / "b.desktop"));
         EXPECT_EQ(test::read_text(i.w.staging() / "backups/d0/game/mods/b.desktop"), "the game's own");
       }},
      {"a deploy whose backups folder is a link",
       [](Install& i) {
         link_in_place(i.w.staging() / "backups", i.home);
         return failure(i.deploy(i.w.v1(), "d1"));
       },
       [](Install& i) { return i.w.staging() / "backups"; },
       [](Install& i, const std::string&) {
         EXPECT_FALSE(fs::exists(i.home / "d1"));
         EXPECT_EQ(test::read_text(i.game("bin/x.dll")), "ORIGX");
       }},
      {"a deploy whose journal folder is a link",
       [](Install& i) {
         link_in_place(i.w.staging() / "journal", i.home);
         return failure(i.deploy(i.w.v1(), "d1"));
       },
       [](Install& i) { return i.w.staging() / "journal"; },
       [](Install& i, const std::string&) { EXPECT_FALSE(fs::exists(i.game("a.asi"))); }},
  };
  return cases;
}

void engine_refuses_every_link() {
  for (const auto& c : engine_cases()) {
    Install i;
    const std::string text = c.run(i);
    const Snapshot home_left = test::snapshot(i.home);
    EXPECT_TRUE(refuses_link(text, c.link(i))) << c.label;
    if (c.after) c.after(i, text);
    EXPECT_EQ(test::read_text(i.home / ".bashrc"), "the player's own") << c.label;
    // Nothing of the program's own is left in the player's folder.
    for (const auto& [rel, what] : home_left) {
      EXPECT_TRUE(rel == ".bashrc" || what == "D" || rel == "bin/x.dll") << c.label << ": " << rel;
    }
  }
}

// The game folder of a shared games folder, which another user replaced with a link to the
// player's home (holding the player's own .bashrc).
struct GameFolderSwappedForAnotherUsersLink {
  TempDir dir;
  fs::path game = dir / "games/gta6";
  fs::path home = dir / "home";
  GameFolderSwappedForAnotherUsersLink() {
    test::write_text(home / ".bashrc", "the player's own");
    fs::create_directories(game.parent_path());
    fs::create_directory_symlink(home, game);
    EXPECT_EQ(::lchown(game.c_str(), 65534, 65534), 0);
  }
};

// A root's own path may pass links of the player's (the game on another disk), but a link another
// user put in place of the root's folder, from a parent they can write (a shared games folder), is
// not followed to the player's files: every call below it is refused with the link named.
TEST(LinksInsideRootsTest, ARootAnotherUsersLinkStandsInForIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user takes root";
  GameFolderSwappedForAnotherUsersLink swapped;
  const fs::path& game = swapped.game;
  const fs::path& home = swapped.home;
  {
    auto below = linux_fs()->below({game});
    ASSERT_TRUE(below);
    auto written = below->write_file(game / "menu.desktop", "[Desktop Entry]", false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ELOOP);
    EXPECT_EQ(Path(written.error().link), Path(game));
    auto removed = below->unlink(game / ".bashrc");
    ASSERT_FALSE(removed);
    EXPECT_EQ(Path(removed.error().link), Path(game));
    EXPECT_FALSE(fs::exists(home / "menu.desktop"));
    EXPECT_EQ(test::read_text(home / ".bashrc"), "the player's own");
  }
  // A link of the player's own leads there, also one written relative to its folder.
  fs::remove(game);
  fs::create_directory_symlink("../home", game);
  auto below = linux_fs()->below({game});
  ASSERT_TRUE(below);
  EXPECT_TRUE(below->write_file(game / "menu.desktop", "[Desktop Entry]", false));
  EXPECT_EQ(test::read_text(home / "menu.desktop"), "[Desktop Entry]");
}

// A root's folder held open to name its files in, or listed, or flushed, is the folder the root's
// path calls are made from: a link that another user put in its place is refused there as well,
// and the files named in the folder held open are never those of the folder the link leads to.
TEST(LinksInsideRootsTest, ARootsFolderHeldOpenIsNeverAnotherUsersLinkInItsPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user takes root";
  GameFolderSwappedForAnotherUsersLink swapped;
  const TempDir& dir = swapped.dir;
  const fs::path& game = swapped.game;
  const fs::path& home = swapped.home;
  auto below = linux_fs()->below({game, dir / "library"});
  ASSERT_TRUE(below);
  Fs& fs = *below;
  const auto done = [](auto r) -> IoResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const std::vector<std::pair<const char*, std::function<IoResult<void>()>>> calls = {
      {"open", [&] { return done(fs.open_folder(game)); }},
      {"open to list", [&] { return done(fs.open_folder_to_list(game)); }},
      {"open with a final slash", [&] { return done(fs.open_folder(Path(game.string() + "/"))); }},
      {"list", [&] { return done(fs.list_dir(game)); }},
      {"flush", [&] { return fs.fsync_dir(game); }},
  };
  for (const auto& [label, call] : calls) {
    auto r = call();
    EXPECT_FALSE(r) << label;
    if (r) continue;
    EXPECT_EQ(r.error().code, ELOOP) << label;
    EXPECT_EQ(Path(r.error().link), Path(game)) << label;
  }
  // The engine's removal of a file at the top of the game folder, named in the folder it holds open.
  FolderCache folders(fs);
  EXPECT_FALSE(delete_file_in(fs, RetryPolicy{}, folders, game / ".bashrc"));
  EXPECT_EQ(test::read_text(home / ".bashrc"), "the player's own");
}

// A link that another user puts in place of the game folder once the deploy has looked at it,
// from a parent they can write, as a shared games folder is: no file of the deploy lands in the
// folder the link leads to, neither a new one at the top of the game folder nor one below it.
TEST(LinksInsideRootsTest, AGameFolderSwappedForAnotherUsersLinkDuringADeployLeadsNoFileOutOfIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user takes root";
  struct SwapOnFirstCall : FaultHook {
    fs::path game, moved, to;
    std::atomic<bool> done{false};
    std::optional<IoError> before_call(FsOp, const Path& path) override {
      if (path.native().starts_with(game.string() + "/") && !done.exchange(true)) {
        fs::rename(game, moved);
        fs::create_directory_symlink(to, game);
        EXPECT_EQ(::lchown(game.c_str(), 65534, 65534), 0);
      }
      return std::nullopt;
    }
    bool crash_before_op(std::uint64_t) override { return false; }
  };
  Install i;
  SwapOnFirstCall hook;
  hook.game = i.w.game();
  hook.moved = i.dir / "game-moved";
  hook.to = i.home;
  const Snapshot home_before = test::snapshot(i.home);
  auto deployed = i.deploy({i.w.file("v1", "menu.desktop", "[Desktop Entry]"), i.w.file("v1", "sub/b.dat", "B1")}, "d1", &hook);
  ASSERT_TRUE(hook.done);
  EXPECT_EQ(test::snapshot(i.home), home_before) << failure(deployed);
  // The deploy is refused at the link and rolled back in the folder it looked at.
  EXPECT_TRUE(refuses_link(failure(deployed), hook.game));
  EXPECT_FALSE(fs::exists(hook.moved / "menu.desktop"));
  EXPECT_FALSE(fs::exists(hook.moved / "sub/b.dat"));
  EXPECT_EQ(test::read_text(hook.moved / "bin/x.dll"), "ORIGX");
}

// A file written below a root is always a new one: one standing at its name, a hard link to a file
// of the player's that whoever can write the game folder made there, is removed rather than
// written into, so that the player's file keeps its bytes and the name gets the new ones.
TEST(LinksInsideRootsTest, AFileWrittenBelowARootNeverWritesIntoAFileStandingThere) {
  TempDir dir;
  const fs::path game = dir / "game";
  const fs::path home = dir / "home";
  test::write_text(game / "mods/source.txt", "the mod's");
  test::write_text(home / ".bashrc", "the player's own");
  auto below = linux_fs()->below({game});
  ASSERT_TRUE(below);
  Fs& fs = *below;
  const auto pieces = [](const Fs::PieceSink& s) {
    s("new");
    return true;
  };
  struct Call {
    const char* label;
    std::function<bool(const Path&)> write;  // writes "new" or "the mod's"
    std::string bytes;
  };
  const std::vector<Call> calls = {
      {"write", [&](const Path& p) { return fs.write_file(p, "new", true).has_value(); }, "new"},
      {"write in pieces", [&](const Path& p) { return fs.write_file_pieces(p, pieces, false).value_or(false); }, "new"},
      {"copy", [&](const Path& p) { return fs.copy_file(game / "mods/source.txt", p).has_value(); }, "the mod's"},
  };
  for (const auto& c : calls) {
    const fs::path name = game / "mods/planted.txt";
    fs::remove(name);
    fs::create_hard_link(home / ".bashrc", name);
    EXPECT_TRUE(c.write(name)) << c.label;
    EXPECT_EQ(test::read_text(home / ".bashrc"), "the player's own") << c.label;
    EXPECT_EQ(test::read_text(name), c.bytes) << c.label;
    EXPECT_EQ(fs::hard_link_count(home / ".bashrc"), 1u) << c.label;
  }
  // A folder at the name stays a folder, as before.
  fs::create_directories(game / "mods/folder");
  auto over_folder = fs.write_file(game / "mods/folder", "x", false);
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error().code, EISDIR);
  EXPECT_TRUE(fs::is_directory(game / "mods/folder"));
}

// The deploy's own writes into the game folder: the preflight's test of whether a root can be
// written (at a name anyone can foretell from the process id), and an original put back from a
// backup on another file system, which is copied beside its target first.
TEST(LinksInsideRootsTest, TheEngineWritesNothingIntoAHardLinkInTheGameFolder) {
  {
    Install i;
    fs::create_hard_link(i.home / ".bashrc", i.game(".quorvel-write-test-" + std::to_string(::getpid())));
    Journal none = new_journal(i.w.ctx);
    const auto issues = check_preflight(i.engine, i.w.ctx, i.w.plan(i.engine.fs(), i.w.v1()), none);
    for (const auto& issue : issues) ADD_FAILURE() << issue.message;
    EXPECT_EQ(test::read_text(i.home / ".bashrc"), "the player's own");
  }
  // The game on the disk of the temporary folder, its backups in memory (TempDir).
  TempDir staging;
  const test::DiskDir disk{"qv-links-game"};
  const fs::path& game = disk.path();
  if (!test::on_two_file_systems(game, staging.path())) GTEST_SKIP() << "the temporary folder and /dev/shm are one file system here";
  test::write_text(game / "home/.bashrc", "the player's own");
  test::write_text(staging / "backups/d0/game/x.dll", "the game's original");
  fs::create_hard_link(game / "home/.bashrc", game / "x.dll.qvtmp");
  DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
  const DeployEngine below = engine.below(std::vector<Path>{game, staging.path()});
  auto moved = move_file(below.fs(), below.policy(), staging / "backups/d0/game/x.dll", game / "x.dll");
  ASSERT_TRUE(moved) << moved.error().to_text();
  EXPECT_EQ(test::read_text(game / "x.dll"), "the game's original");
  EXPECT_EQ(test::read_text(game / "home/.bashrc"), "the player's own");
}

// A root the game has no folder for yet (its folder in the documents folder, on a disk shared with
// other users): the preflight's test of whether it can be written is made in the nearest folder
// above it that exists, which lies outside every root and which another user may write (mode 0777
// here). A link or a hard link they put there under the foreseeable name is neither followed nor
// written into.
TEST(LinksInsideRootsTest, TheWriteTestAboveARootNotMadeYetWritesNothingThroughAPlantedName) {
  struct Plant {
    const char* label;
    std::function<void(const fs::path& to, const fs::path& at)> make;
  };
  const std::vector<Plant> plants = {
      {"a link", [](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); }},
      {"a hard link", [](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); }},
  };
  for (const auto& plant : plants) {
    Install i;
    const fs::path shared = i.dir / "shared/Documents";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    i.w.ctx.roots["documents"] = shared / "My Games/The Game";
    plant.make(i.home / ".bashrc", shared / (".quorvel-write-test-" + std::to_string(::getpid())));
    DesiredFile save = i.w.file("v1", "save.cfg", "S");
    save.root = "documents";
    Journal none = new_journal(i.w.ctx);
    (void)check_preflight(i.engine, i.w.ctx, i.w.plan(i.engine.fs(), {save}), none);
    EXPECT_EQ(test::read_text(i.home / ".bashrc"), "the player's own") << plant.label;
    EXPECT_FALSE(fs::exists(shared / "My Games")) << plant.label;
  }
}

// A pipe that whoever can write the game folder made under a file's name there: the engine reads
// no file of the game folder that is not a plain one, so a deploy that hashes what stands at a
// target, or moves the game's file aside onto the staging root's disk, never waits on the pipe
// for a writer (which would hold the deploy, its lock and every later run for good).
TEST(LinksInsideRootsTest, TheEngineReadsNoPipeInTheGameFolder) {
  TempDir staging;
  const test::DiskDir disk{"qv-pipe-game"};
  const fs::path& game = disk.path();
  const bool two_disks = test::on_two_file_systems(game, staging.path());
  DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
  const DeployEngine below = engine.below(std::vector<Path>{game, staging.path()});
  const fs::path pipe = game / "x.dll";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // The engine's open lets the writer in, and its refusal may close the pipe before the writer
  // writes: that write then fails with EPIPE instead of ending the test program.
  struct IgnoredPipeSignal {
    void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnoredPipeSignal() { std::signal(SIGPIPE, before); }
  } ignored_pipe_signal;

  struct Case {
    const char* name;
    bool needs_two_disks;
    std::function<bool()> call;  // whether the call succeeded
  };
  const std::vector<Case> cases = {
      {"hash what stands at a target", false, [&] { return sha256_file(below.fs(), pipe).has_value(); }},
      {"move the game's file aside onto the other disk", true,
       [&] {
         return move_file(below.fs(), below.policy(), pipe, staging / "backups/d0/game/x.dll").has_value();
       }},
  };
  for (const auto& c : cases) {
    if (c.needs_two_disks && !two_disks) continue;
    // A writer that waits at the pipe for a reader; where none came, the test is the reader.
    std::thread writer([&pipe] {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      (void)!::write(fd, "from the pipe", 13);
      ::close(fd);
    });
    const bool done = c.call();
    const int release = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_FALSE(done) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name;
    EXPECT_FALSE(fs::exists(staging / "backups/d0/game/x.dll")) << c.name;
  }
}

// A link that whoever can write the game folder put under a file's name there, leading to a file
// of the player's that others cannot reach (one readable by all in a private folder). With the
// staging root on another disk a move of the game's file is a copy: it copies no file through the
// link, neither into the backups (a deploy moving the game's file aside) nor from them into the
// game folder (Restore vanilla putting an original back), where the copy would be a plain file
// of the player's text for anyone who can read the game folder. The link stays as it stood.
TEST(LinksInsideRootsTest, AMoveOntoAnotherDiskCopiesNoFileThroughALink) {
  struct Case {
    const char* name;
    // Plants the link in the game folder or the backups and runs the step: its error text, if any.
    std::function<std::string(World&, const fs::path& link_to)> run;
    std::function<fs::path(World&)> link;  // where the link stands
  };
  const std::vector<Case> cases = {
      {"a deploy moves the game's file aside",
       [](World& w, const fs::path& to) {
         fs::create_symlink(to, w.ctx.game_root.std_path() / "x.dll");
         DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
         auto d = run_deploy(engine, w.ctx, w.plan(engine.fs(), {w.file("v1", "x.dll", "MODX", DeployMethod::Copy)}),
                             "d1", nullptr, kNoCancel);
         std::string error = d ? std::string() : d.error().to_text();
         auto u = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
         return u ? error : error + u.error().to_text();
       },
       [](World& w) { return w.ctx.game_root.std_path() / "x.dll"; }},
      {"Restore vanilla puts an original back from the backups",
       [](World& w, const fs::path& to) {
         test::write_text(w.ctx.game_root.std_path() / "x.dll", "the game's own");
         DeployEngine engine{linux_fs(), std::make_shared<test::GameNotRunning>()};
         auto d = run_deploy(engine, w.ctx, w.plan(engine.fs(), {w.file("v1", "x.dll", "MODX", DeployMethod::Copy)}),
                             "d1", nullptr, kNoCancel);
         if (!d) return d.error().to_text();
         const fs::path backup = w.staging() / "backups/d1/game/x.dll";
         EXPECT_EQ(test::read_text(backup), "the game's own");
         fs::remove(backup);
         fs::create_symlink(to, backup);
         auto u = undeploy_everything(engine, w.ctx, nullptr, kNoCancel);
         return u ? std::string() : u.error().to_text();
       },
       [](World& w) { return w.staging() / "backups/d1/game/x.dll"; }},
  };
  for (const auto& c : cases) {
    TempDir staging;  // in memory
    World w{staging.path()};
    const test::DiskDir disk{"qv-link-copy"};
    const fs::path game = disk / "game";
    const fs::path secret = disk / "home/.config/private/notes.txt";
    test::write_text(secret, "the player's own");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(game);
    if (!test::on_two_file_systems(game, staging.path())) GTEST_SKIP() << "the temporary folder and /dev/shm are one file system here";
    w.ctx.game_root = game;
    w.ctx.roots = {{"game", game}};

    const std::string error = c.run(w, secret);
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(error);
    // No plain file holds the player's text but their own.
    for (const fs::path& folder : {game, w.staging()}) {
      for (const auto& [rel, entry] : test::snapshot(folder)) {
        EXPECT_NE(entry, "F:the player's own") << (folder / rel);
      }
    }
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(c.link(w), ec), secret) << ec.message();
    EXPECT_EQ(test::read_text(secret), "the player's own");
    // A deploy is refused at the link, as a target outside the game's roots, naming it.
    if (c.link(w).parent_path() == game) {
      EXPECT_TRUE(refuses_link(error, c.link(w)));
    }
  }
}

// A removal compares each deployed file with its staged source, looked at by name in the source's
// folder. Where a link now stands for the sources' folder below the staging root, the source is not
// reached through it: a target that is a hard link to the file behind the link (the player's own,
// of another size than the journal records) is judged by the journal alone, differs, and stays.
// A source folder outside the roots is reached as its path leads, as the player's own links on the
// way are followed there: the same target is the staged file itself and goes, and the game's
// original, where there was one, comes back over it. The file beside it in the folder goes either
// way, as the deployed file the journal describes.
void removal_with_a_link_for_the_sources_folder() {
  struct Case {
    const char* label;
    bool below_staging;  // the sources' folder lies below the staging root
    bool original;       // the game had a file of its own at the target
  };
  const Case cases[] = {
      {"sources below the staging root", true, false},
      {"sources below the staging root, over a game file", true, true},
      {"sources outside the roots", false, false},
      {"sources outside the roots, over a game file", false, true},
  };
  for (const Case& c : cases) {
    Install i;
    const fs::path staged = c.below_staging ? i.w.staging() / "mods/o-m/v1" : i.dir / "elsewhere/v1";
    if (c.original) test::write_text(i.game("mods/a.dat"), "the game's own");
    std::vector<DesiredFile> files = {i.w.file("v1", "mods/a.dat", "the mod's"), i.w.file("v1", "mods/b.dat", "B")};
    for (DesiredFile& f : files) {
      f.source = staged / f.rel;
      test::write_text(f.source, f.rel == "mods/a.dat" ? "the mod's" : "B");
    }
    ASSERT_TRUE(i.deploy(files, "d1")) << c.label;
    ASSERT_EQ(fs::hard_link_count(i.game("mods/a.dat")), 2u) << c.label;
    test::write_text(i.home / "mods/a.dat", "the player's own, longer");
    link_in_place(staged / "mods", i.home / "mods");
    fs::remove(i.game("mods/a.dat"));
    fs::create_hard_link(i.home / "mods/a.dat", i.game("mods/a.dat"));

    auto undone = undeploy_everything(i.engine, i.w.ctx, nullptr, kNoCancel);
    ASSERT_TRUE(undone) << c.label << ": " << undone.error().to_text();
    if (c.below_staging) {
      EXPECT_EQ(test::read_text(i.game("mods/a.dat")), "the player's own, longer") << c.label;
      EXPECT_EQ(fs::hard_link_count(i.home / "mods/a.dat"), 2u) << c.label;
    } else if (c.original) {
      EXPECT_EQ(test::read_text(i.game("mods/a.dat")), "the game's own") << c.label;
      EXPECT_EQ(fs::hard_link_count(i.home / "mods/a.dat"), 1u) << c.label;
    } else {
      EXPECT_FALSE(fs::exists(i.game("mods/a.dat"))) << c.label;
      EXPECT_EQ(fs::hard_link_count(i.home / "mods/a.dat"), 1u) << c.label;
    }
    EXPECT_FALSE(fs::exists(i.game("mods/b.dat"))) << c.label;
    EXPECT_EQ(test::read_text(i.home / "mods/a.dat"), "the player's own, longer") << c.label;
    EXPECT_EQ(test::read_text(i.home / ".bashrc"), "the player's own") << c.label;
    EXPECT_FALSE(i.w.pending_exists()) << c.label;
  }
}

TEST(LinksInsideRootsTest, CallsThroughLinksAreRefused) { calls_through_links_are_refused(); }

TEST(LinksInsideRootsTest, ARemovalReachesNoStagedSourceThroughALinkBelowARoot) {
  removal_with_a_link_for_the_sources_folder();
}

TEST(LinksInsideRootsTest, TheEngineRefusesEveryLink) { engine_refuses_every_link(); }

// Runs `body` in a child process whose kernel answers openat2 with ENOSYS, as kernels before 5.6
// do; true when no expectation failed there.
bool without_openat2(const std::function<void()>& body) {
  std::fflush(nullptr);  // what is buffered is printed once, not again by the child
  const pid_t child = ::fork();
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    open_how how{};
    how.flags = O_PATH;
    if (::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) >= 0 || errno != ENOSYS) ::_exit(3);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no filter, 3: openat2 still answers, 1: an expectation failed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinksInsideRootsTest, WithoutOpenat2TheFoldersAreWalkedNameByName) {
  EXPECT_TRUE(without_openat2([] {
    calls_through_links_are_refused();
    engine_refuses_every_link();
    removal_with_a_link_for_the_sources_folder();
  }));
}

}  // namespace
}  // namespace qv::deploy
