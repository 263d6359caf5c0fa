// Calls that name a file inside an open folder: they must do what their path twins do, count as
// those twins for fault injection and crash simulation, and copy the same with and without the
// kernel's help.
#include "world.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "fault_fs.hpp"
#include "qv/deploy/folder_cache.hpp"
#include "qv/deploy/fsops.hpp"

namespace qv::deploy {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;
namespace fs = std::filesystem;

struct FolderCall {
  std::string label;
  std::string twin;  // the path call it counts as
  std::string rel;   // the path it gives, within the test folder
  std::function<IoResult<void>(Fs&, const Folder& staging, const Folder& game)> run;
};

std::vector<FolderCall> folder_calls() {
  auto done = [](auto r) -> IoResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  return {
      {"stat_in", "stat", "game/a.dll", [=](Fs& f, const Folder&, const Folder& g) { return done(f.stat_in(g, "a.dll")); }},
      {"lstat_in", "lstat", "game/a.dll",
       [=](Fs& f, const Folder&, const Folder& g) { return done(f.lstat_in(g, "a.dll")); }},
      {"unlink_in", "unlink", "game/a.dll", [](Fs& f, const Folder&, const Folder& g) { return f.unlink_in(g, "a.dll"); }},
      {"link_in", "link", "game/b.dll",
       [](Fs& f, const Folder& s, const Folder& g) { return f.link_in(s, "a.dll", g, "b.dll"); }},
      {"rename_in", "rename", "game/a.dll",
       [](Fs& f, const Folder&, const Folder& g) { return f.rename_in(g, "a.dll", "c.dll"); }},
      {"rename_new_in", "rename", "game/a.dll",
       [](Fs& f, const Folder&, const Folder& g) { return f.rename_new_in(g, "a.dll", "c.dll"); }},
      {"copy_new_in", "copy_file", "game/d.dll",
       [=](Fs& f, const Folder& s, const Folder& g) { return done(f.copy_new_in(s, "a.dll", g, "d.dll", 0200)); }},
  };
}

struct Folders {
  TempDir dir;
  std::shared_ptr<FaultFs> fs = std::make_shared<FaultFs>(linux_fs());
  std::unique_ptr<Folder> staging, game;
  Folders() {
    write_text(dir / "staging/a.dll", "new");
    write_text(dir / "game/a.dll", "old");
    fs->trace(true);
    staging = fs->open_folder(dir / "staging").value();
    game = fs->open_folder(dir / "game").value();
  }
};

TEST(FolderCallsTest, EachCountsFailsAndCrashesAsItsPathTwin) {
  for (const auto& c : folder_calls()) {
    {
      Folders s;
      EXPECT_EQ(s.fs->calls(), 0u) << c.label << ": opening a folder is not a call";
      const auto before = test::snapshot(s.dir.path());
      ASSERT_TRUE(c.run(*s.fs, *s.staging, *s.game)) << c.label;
      EXPECT_EQ(s.fs->calls(), 1u) << c.label;
      ASSERT_EQ(s.fs->trace_log().size(), 1u) << c.label;
      EXPECT_EQ(s.fs->trace_log()[0], c.twin + " " + (s.dir / c.rel).string()) << c.label;
      if (c.label == "stat_in" || c.label == "lstat_in") EXPECT_EQ(test::snapshot(s.dir.path()), before) << c.label;
      else EXPECT_NE(test::snapshot(s.dir.path()), before) << c.label;
    }
    {
      Folders s;
      const auto before = test::snapshot(s.dir.path());
      Path told;
      s.fs->set_injector([&](std::uint64_t, FsCall, const Path& p) -> std::optional<IoError> {
        told = p;
        return IoError::from_errno(EACCES);
      });
      auto r = c.run(*s.fs, *s.staging, *s.game);
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error().code, EACCES) << c.label;
      EXPECT_EQ(told, s.dir / c.rel) << c.label;
      EXPECT_EQ(test::snapshot(s.dir.path()), before) << c.label << ": a failed call reaches no disk";
    }
    {
      Folders s;
      const auto before = test::snapshot(s.dir.path());
      s.fs->crash_at(0);
      ASSERT_FALSE(c.run(*s.fs, *s.staging, *s.game)) << c.label;
      EXPECT_TRUE(s.fs->crashed()) << c.label;
      EXPECT_EQ(test::snapshot(s.dir.path()), before) << c.label << ": nothing happens after a crash";
    }
  }
}

// The copy through a buffer is the way taken where the kernel refuses to copy: it must give the
// same file as the kernel's, whatever the size (empty, one byte, more than one buffer).
TEST(FolderCallsTest, CopiesTheSameWithAndWithoutTheKernel) {
  for (auto make : {&linux_fs, &linux_fs_copying_by_buffer}) {
    std::shared_ptr<Fs> fs = make();
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{256 * 1024 * 2 + 3}}) {
      TempDir dir;
      std::string bytes(size, '\0');
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
      const Path src = dir / "staging/f.bin", dst = dir / "game/f.bin";
      write_text(src, bytes);
      fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
      fs::create_directories(dir / "game");
      auto placed = place_file(*fs, RetryPolicy{}, src, dst, DeployMethod::Copy);
      ASSERT_TRUE(placed) << size << ": " << placed.error().to_text();
      EXPECT_EQ(read_text(dst), bytes) << size;
      ASSERT_TRUE(placed->placed) << size;
      EXPECT_EQ(placed->placed->size, size);
      struct stat st {};
      ASSERT_EQ(::stat(dst.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << size << ": the source's bits and the owner's write bit";
      EXPECT_EQ(placed->placed->mtime_ns, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec) << size;
      EXPECT_FALSE(fs::exists(temp_path_for(dst))) << size;
    }
  }
}

// A new copy never goes through what stands at its name: a link there stays, and its target is
// not made.
TEST(FolderCallsTest, NewCopyLeavesWhatStandsAtItsName) {
  Folders s;
  fs::create_symlink(s.dir / "elsewhere", s.dir / "game/d.dll");
  auto r = s.fs->copy_new_in(*s.staging, "a.dll", *s.game, "d.dll", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  EXPECT_TRUE(fs::is_symlink(s.dir / "game/d.dll"));
  EXPECT_FALSE(fs::exists(s.dir / "elsewhere"));
}

// A rename onto a free name only: whatever stands at the new name (a file, a link, even a dangling
// one) stays with both names as they were, through the kernel's one step and through the look-first
// way of a folder that is only a path.
TEST(FolderCallsTest, RenameOntoAFreeNameOnly) {
  for (bool opened : {true, false}) {
    Folders s;
    write_text(s.dir / "game/b.dll", "other");
    fs::create_symlink(s.dir / "nowhere", s.dir / "game/c.dll");
    Folder plain(s.dir / "game");
    const Folder& game = opened ? *s.game : plain;
    const auto before = test::snapshot(s.dir.path());
    for (const char* taken : {"b.dll", "c.dll"}) {
      auto r = s.fs->rename_new_in(game, "a.dll", taken);
      ASSERT_FALSE(r) << taken;
      EXPECT_EQ(r.error().code, EEXIST) << taken;
      EXPECT_EQ(test::snapshot(s.dir.path()), before) << taken << (opened ? " (opened)" : " (path)");
    }
    ASSERT_TRUE(s.fs->rename_new_in(game, "a.dll", "d.dll"));
    EXPECT_EQ(read_text(s.dir / "game/d.dll"), "old");
    EXPECT_FALSE(fs::exists(s.dir / "game/a.dll"));
  }
}

// Whatever the shape of a path, the folder and name given for it name the very same path.
TEST(FolderCallsTest, FolderCacheNamesEveryPathAsGiven) {
  TempDir dir;
  fs::create_directories(dir / "a");
  write_text(dir / "a/f", "F");
  FolderCache cache(*linux_fs());
  const std::vector<std::string> paths = {
      (dir / "a/f").string(), (dir / "a/g").string(), (dir / "missing/f").string(), dir.path().string() + "//a",
      (dir / "a/.").string(), dir.path().string() + "/a/", "/", "/tmp", "relative", "a/f"};
  for (const auto& text : paths) {
    const Path p(text);
    auto at = cache.of(p);
    EXPECT_EQ(at.folder.child(at.name).native(), text);
    auto direct = linux_fs()->lstat(p);
    auto within = linux_fs()->lstat_in(at.folder, at.name);
    ASSERT_EQ(direct.has_value(), within.has_value()) << text;
    if (direct) {
      EXPECT_EQ(direct->ino, within->ino) << text;
    } else {
      EXPECT_EQ(direct.error().code, within.error().code) << text;
    }
  }
  // A folder that could not be opened is looked for again, once it is there.
  const Path later = dir / "later/f";
  auto missing = cache.of(later);
  EXPECT_FALSE(linux_fs()->lstat_in(missing.folder, missing.name));
  write_text(later, "F");
  auto made = cache.of(later);
  EXPECT_TRUE(linux_fs()->lstat_in(made.folder, made.name));
}

}  // namespace
}  // namespace qv::deploy
