#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/deploy/cleanup.hpp"
#include "fault_fs.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/planning.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::write_text;
using test::files_of;

TEST(InstallContextTest, RelativePathRules) {
  EXPECT_EQ(rel_to_path("mods/a.dll").value(), Path("mods/a.dll"));
  for (const std::string& bad : std::vector<std::string>{"", "/a", "a\\b", "c:a", "a//b", "a/./b", "a/../b", "a./b", "a /b", "a|b", "a/b?",
                          std::string(256, 'x')}) {
    auto r = rel_to_path(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_text(), "invalid target path `" + bad + "`");
  }
}

TEST(InstallContextTest, TargetsAndRoots) {
  InstallContext ctx;
  ctx.roots = {{"game", "/games/X"}, {"mods", "/games/X/mods"}};
  Fs& fs = *linux_fs();
  EXPECT_EQ(resolve_target(fs, ctx, "game", "Bin/X.DLL").value(), Path("/games/X/Bin/X.DLL"));
  EXPECT_EQ(resolve_target(fs, ctx, "Game", "..").error().to_text(), "unknown root `Game`");
  EXPECT_EQ(entry_key(DesiredFile{"game", "Bin/X.DLL", {}, 0, {}, {}, {}, {}, {}}), "game:/bin/x.dll");
  const std::vector<std::pair<Path, bool>> inside = {
      {"/games/X", false}, {"/games/X/a.dll", true}, {"/games/x/a.dll", false},
      {"/games/X/../Y/a.dll", false}, {"/games/XY/a.dll", false}, {"/games/X/mods/b", true},
      {"/games/X/", false}, {"/games/X//a.dll", true}, {"/games/X/./a.dll", true}, {"/games/X/a/", true},
      {"/games/X/mods/../b", false}, {"/games//X/a.dll", true}, {"games/X/a.dll", false},
      {"/games/X/.", false}, {"/games//X/./a.dll", true}, {"/games/X/a/..", false}, {"/games/X/..a.dll", true},
      {"/games/X/a..dll", true}};
  for (const auto& [p, want] : inside) EXPECT_EQ(path_is_inside_roots(ctx, p), want) << p;

  // A target is the root folder joined with the relative path as the path type joins them, and
  // the quick text check agrees with it.
  ctx.roots = {{"game", "/games/X"}, {"slash", "/games/Y/"}, {"top", "/"}, {"empty", ""}};
  for (const auto& [root, rel] : std::vector<std::pair<std::string, std::string>>{
           {"game", "a/b.dll"}, {"slash", "a.dll"}, {"top", "etc/x"}, {"empty", "rel/y"}}) {
    Path target = resolve_target(fs, ctx, root, rel).value();
    EXPECT_EQ(target, ctx.roots.at(root) / rel) << root;
    EXPECT_TRUE(target_text_is(ctx, root, rel, target)) << root;
    EXPECT_FALSE(target_text_is(ctx, root, rel, target.native() + "x")) << root;
    EXPECT_FALSE(target_text_is(ctx, root, rel + "/..", target)) << root;
  }
  EXPECT_FALSE(target_text_is(ctx, "game", "b.dll", "/games/Xb.dll"));
  EXPECT_FALSE(target_text_is(ctx, "game", "b.dll", "/games/X//b.dll"));
  ctx.case_insensitive = true;
  EXPECT_FALSE(target_text_is(ctx, "game", "a/b.dll", "/games/X/a/b.dll"));
}

TEST(InstallContextTest, WinePrefixTargetsAreLookedUpWithoutCase) {
  TempDir dir;
  Path game = dir / "pfx/drive_c/Games/GTA";
  write_text(game / "Bin/X.dll", "orig");
  InstallContext ctx;
  ctx.game_root = game;
  ctx.roots = {{"game", game}};
  ctx.case_insensitive = is_inside_wine_prefix(game);
  ASSERT_TRUE(ctx.case_insensitive);
  EXPECT_FALSE(is_inside_wine_prefix(dir / "Games/GTA"));
  Fs& fs = *linux_fs();
  EXPECT_EQ(resolve_target(fs, ctx, "game", "bin/x.dll").value(), game / "Bin/X.dll");
  EXPECT_EQ(resolve_target(fs, ctx, "game", "bin/new/y.dll").value(), game / "Bin/new/y.dll");
}

TEST(InstallContextTest, VolumeCacheStoresEveryStep) {
  TempDir dir;
  VolumeCache cache;
  Fs& fs = *linux_fs();
  Path v = cached_volume_of(fs, cache, dir / "missing/deeper");
  EXPECT_EQ(v, volume_root_of(fs, dir.path()));
  EXPECT_TRUE(cache.paths.contains(dir / "missing"));
  // The same path written otherwise is the same key.
  const std::size_t entries = cache.paths.size();
  EXPECT_EQ(cached_volume_of(fs, cache, Path(dir.path().native() + "//missing/./deeper")), v);
  EXPECT_EQ(cache.paths.size(), entries);
  EXPECT_EQ(volume_root_of(fs, "/proc/self/status"), Path("/proc"));
}

// Folders asked about one after another answer as each one's whole path would, below a link into
// another mount too.
TEST(InstallContextTest, VolumeCacheAnswersAsEachPathAlone) {
  TempDir dir;
  Fs& fs = *linux_fs();
  std::filesystem::create_directories((dir / "top/a/b").native());
  std::filesystem::create_directory_symlink("/proc", (dir / "top/proc").native());
  VolumeCache cache;
  for (const auto& p : {dir / "top/a/b", dir / "top/a", dir / "top/proc/sys", dir / "top/proc/sys/kernel",
                        dir / "top/proc/missing/x", dir / "top/a/b/missing", dir / "top/proc"}) {
    EXPECT_EQ(cached_volume_of(fs, cache, p), volume_root_of(fs, p)) << p;
  }
  EXPECT_EQ(cached_volume_of(fs, cache, dir / "top/proc/sys/kernel"), Path("/proc"));
  EXPECT_EQ(cached_volume_of(fs, cache, dir / "top/a/b"), volume_root_of(fs, dir.path()));
}

class PlanningTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<FaultFs> fs = std::make_shared<FaultFs>(linux_fs());
  InstallContext ctx;
  void SetUp() override {
    ctx.install_id = "i";
    ctx.game_root = dir / "game";
    ctx.staging_root = dir / "staging";
    ctx.roots = {{"game", ctx.game_root}};
  }
  DesiredFile desired(const std::string& rel, const std::string& content) {
    DesiredFile f;
    f.root = "game";
    f.rel = rel;
    f.source = dir / "src" / rel;
    write_text(f.source, content);
    f.size = content.size();
    f.mod_ref = "o/s";
    f.version_id = "v";
    return f;
  }
  // A journal entry for a file copied into place.
  DeployedFile deployed(const DesiredFile& f) {
    DeployedFile e;
    e.root = f.root;
    e.rel = f.rel;
    e.target = ctx.game_root / f.rel;
    e.source = f.source;
    e.size = f.size;
    e.method = DeployMethod::Copy;
    e.mod_ref = f.mod_ref;
    e.version_id = f.version_id;
    std::filesystem::create_directories(e.target.parent_path());
    std::filesystem::copy_file(f.source, e.target, std::filesystem::copy_options::overwrite_existing);
    e.modified_ms = millis_of(linux_fs()->stat(e.target).value());
    return e;
  }
};

TEST_F(PlanningTest, RemovalsThenAdditionsThenReplacements) {
  Journal j;
  auto a = desired("a", "1");
  auto c = desired("c", "3");
  j.files["game:/a"] = deployed(a);
  j.files["game:/c"] = deployed(c);
  j.deploy_id = "prev";
  auto b = desired("b", "2");
  auto c2 = c;
  c2.size = 4;
  auto plan = build_op_list(*fs, ctx, files_of({b, c2}), test::held(j), false).value();
  ASSERT_EQ(plan.ops.size(), 3u);
  EXPECT_EQ(plan.ops[0].key, "game:/a");
  EXPECT_FALSE(plan.ops[0].new_file);
  EXPECT_EQ(plan.ops[1].key, "game:/b");
  EXPECT_FALSE(plan.ops[1].prev);
  EXPECT_EQ(plan.ops[2].key, "game:/c");
  EXPECT_TRUE(plan.ops[2].new_file && plan.ops[2].prev);
  for (const auto& op : plan.ops) EXPECT_EQ(op.reason, OpReason::Changed);
  EXPECT_EQ(plan.previous, "prev");
  EXPECT_EQ(plan.unchanged, 0u);
}

// Entries and wanted files that take turns in key order, given out of order and one of them
// twice: each wanted file meets its own entry, whatever lies between them.
TEST_F(PlanningTest, EachWantedFileMeetsItsOwnEntryAmongOthers) {
  Journal j;
  std::map<std::string, DesiredFile> files;
  for (const char* rel : {"a", "b/x", "b0", "c", "d/y", "e", "f"}) files[rel] = desired(rel, std::string("content of ") + rel);
  for (const char* rel : {"a", "b0", "c", "e", "f"}) j.files["game:/" + std::string(rel)] = deployed(files[rel]);
  auto c2 = files["c"];
  c2.size = 99;                   // changed
  auto f2 = files["f"];
  f2.method = DeployMethod::Copy;  // placed as it was
  auto wanted = files_of({f2, files["d/y"], c2, files["a"], files["b/x"], files["a"]});
  auto plan = build_op_list(*fs, ctx, std::move(wanted), test::held(j), false).value();
  // key, the target below the game folder, whether it replaces an entry
  std::vector<std::tuple<std::string, std::string, bool>> ops;
  for (const auto& op : plan.ops) {
    const std::string& t = op.target.get().native();
    ops.emplace_back(op.key.get(), t.substr(ctx.game_root.native().size() + 1), static_cast<bool>(op.prev));
  }
  EXPECT_EQ(ops, (std::vector<std::tuple<std::string, std::string, bool>>{{"game:/b0", "b0", true},
                                                                          {"game:/e", "e", true},
                                                                          {"game:/b/x", "b/x", false},
                                                                          {"game:/d/y", "d/y", false},
                                                                          {"game:/c", "c", true}}));
  EXPECT_FALSE(plan.ops[0].new_file);
  EXPECT_FALSE(plan.ops[1].new_file);
  EXPECT_EQ(plan.ops[4].new_file->size, 99u);
  EXPECT_EQ(plan.unchanged, 2u);  // a (named twice) and f
}

// Every entry still wanted, so nothing to remove: the new files in key order, then the
// replacements, each op with its own key, target and file, whatever the unchanged files between
// them and a file given twice (the later one stays).
TEST_F(PlanningTest, WithNothingToRemoveTheNewFilesComeInKeyOrderThenTheReplacements) {
  Journal j;
  std::map<std::string, DesiredFile> files;
  for (const char* rel : {"a", "b", "c", "d", "e", "g"}) files[rel] = desired(rel, std::string("content of ") + rel);
  for (const char* rel : {"a", "c", "e"}) j.files["game:/" + std::string(rel)] = deployed(files[rel]);
  auto c2 = files["c"];
  c2.size = 99;  // changed
  auto b2 = files["b"];
  b2.size = 7;  // the later of the two stays
  auto plan = build_op_list(*fs, ctx, files_of({files["g"], files["b"], c2, files["a"], files["e"], b2, files["d"]}),
                            test::held(j), false)
                  .value();
  struct Op {
    std::string key, target_end;
    bool replaces;
    std::uint64_t size;
    bool operator==(const Op&) const = default;
  };
  std::vector<Op> ops;
  for (const auto& op : plan.ops) {
    const std::string& t = op.target.get().native();
    ops.push_back(Op{op.key.get(), t.substr(t.rfind('/') + 1), static_cast<bool>(op.prev), op.new_file->size});
  }
  EXPECT_EQ(ops, (std::vector<Op>{{"game:/b", "b", false, 7},
                                  {"game:/d", "d", false, files["d"].size},
                                  {"game:/g", "g", false, files["g"].size},
                                  {"game:/c", "c", true, 99}}));
  for (const auto& op : plan.ops) EXPECT_EQ(op.reason, OpReason::Changed);
  EXPECT_EQ(plan.unchanged, 2u);  // a and e
}

TEST_F(PlanningTest, UnchangedMethodChangeAndCaseMerging) {
  Journal j;
  auto a = desired("a", "1");
  j.files["game:/a"] = deployed(a);
  j.files["game:/a"].requested = DeployMethod::Hardlink;  // asked for a link, fell back to a copy
  auto same = a;
  same.method = DeployMethod::Hardlink;
  same.sha256 = test::filled_digest('A');  // a digest on one side only is no change
  auto plan = build_op_list(*fs, ctx, files_of({same}), test::held(j), false).value();
  EXPECT_TRUE(plan.ops.empty());
  EXPECT_EQ(plan.unchanged, 1u);
  same.method = DeployMethod::Copy;
  plan = build_op_list(*fs, ctx, files_of({same}), test::held(j), false).value();
  ASSERT_EQ(plan.ops.size(), 1u);
  EXPECT_EQ(plan.ops[0].reason, OpReason::MethodChange);
  auto upper = desired("A", "x");
  auto lower = desired("a", "y");
  plan = build_op_list(*fs, ctx, files_of({upper, lower}), test::held(Journal{}), false).value();
  ASSERT_EQ(plan.ops.size(), 1u);
  EXPECT_EQ(plan.ops[0].new_file->rel, "a");  // the later file wins
}

TEST_F(PlanningTest, DriftCheckOfAnIntactInstallHashesNothing) {
  Journal j;
  std::vector<DesiredFile> want;
  for (std::string name : {"a", "b", "c"}) {
    auto f = desired(name, "content-" + name);
    j.files["game:/" + name] = deployed(f);
    want.push_back(f);
  }
  fs->trace(true);
  auto plan = build_op_list(*fs, ctx, files_of(want), test::held(j), true).value();
  EXPECT_TRUE(plan.ops.empty());
  for (const auto& call : fs->trace_log()) EXPECT_EQ(call.rfind("read_chunks", 0), std::string::npos) << call;
  std::filesystem::remove(ctx.game_root / "b");
  plan = build_op_list(*fs, ctx, files_of(want), test::held(j), true).value();
  ASSERT_EQ(plan.ops.size(), 1u);
  EXPECT_EQ(plan.ops[0].reason, OpReason::DriftRepair);
  EXPECT_TRUE(build_op_list(*fs, ctx, files_of(want), test::held(j), false).value().ops.empty());
}

// A staged source is looked at through links: one that leads to a file is there, one that leads
// to a folder or nowhere, and a folder itself, are missing.
TEST_F(PlanningTest, DriftLooksAtTheStagedSourceThroughLinks) {
  std::filesystem::create_directories(dir / "elsewhere/folder");
  write_text(dir / "elsewhere/file", "content-a");
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> link_to;  // none: the source is made a folder
    std::vector<DriftKind> found;
  };
  const std::vector<Case> cases = {
      {"to a file", dir / "elsewhere/file", {}},
      {"to a folder", dir / "elsewhere/folder", {DriftKind::SourceMissing}},
      {"dangling", dir / "elsewhere/nothing", {DriftKind::SourceMissing}},
      {"a folder", std::nullopt, {DriftKind::SourceMissing}},
  };
  for (const auto& c : cases) {
    auto f = desired("a", "content-a");
    Journal j;
    j.install_id = "i";
    j.game_root = ctx.game_root;
    j.files["game:/a"] = deployed(f);
    std::filesystem::remove(f.source.std_path());
    if (c.link_to) std::filesystem::create_symlink(*c.link_to, f.source.std_path());
    else std::filesystem::create_directories(f.source.std_path());
    auto drift = check_drift(*fs, ctx, j, 1);
    ASSERT_TRUE(drift) << c.name << ": " << drift.error().to_text();
    std::vector<DriftKind> got;
    for (const auto& e : *drift) got.push_back(e.kind);
    EXPECT_EQ(got, c.found) << c.name;
    std::filesystem::remove_all(f.source.std_path());
  }
}

// A hard-linked file is the staged file itself: what it leads to counts, a link at its target
// followed, and an edit in its place shows by the size and time recorded when it was placed.
TEST_F(PlanningTest, DriftOfAHardLinkedFile) {
  struct Case {
    const char* name;
    void (*then)(const Path& source, const Path& target);
    std::vector<DriftKind> found;
  };
  const Case cases[] = {
      {"as placed", [](const Path&, const Path&) {}, {}},
      {"edited in place", [](const Path&, const Path& t) { write_text(t, "content-b, longer"); },
       {DriftKind::TargetModified}},
      {"made a link to the staged file",
       [](const Path& s, const Path& t) {
         std::filesystem::remove(t.std_path());
         std::filesystem::create_symlink(s.std_path(), t.std_path());
       },
       {}},
      {"made a copy of the same bytes",
       [](const Path&, const Path& t) {
         std::filesystem::remove(t.std_path());
         write_text(t, "content-a");
         std::filesystem::last_write_time(t.std_path(), std::filesystem::last_write_time(t.std_path()) +
                                                            std::chrono::seconds(5));
       },
       {}},
      {"made a copy of other bytes",
       [](const Path&, const Path& t) {
         std::filesystem::remove(t.std_path());
         write_text(t, "content-x");
         std::filesystem::last_write_time(t.std_path(), std::filesystem::last_write_time(t.std_path()) +
                                                            std::chrono::seconds(5));
       },
       {DriftKind::TargetModified}},
  };
  for (const auto& c : cases) {
    auto f = desired("a", "content-a");
    DeployedFile e = deployed(f);
    std::filesystem::remove(e.target.std_path());
    std::filesystem::create_hard_link(f.source.std_path(), e.target.std_path());
    e.method = DeployMethod::Hardlink;
    e.modified_ms = millis_of(linux_fs()->stat(e.target).value());
    Journal j;
    j.install_id = "i";
    j.game_root = ctx.game_root;
    j.files["game:/a"] = e;
    c.then(f.source, e.target);
    auto drift = check_drift(*fs, ctx, j, 1);
    ASSERT_TRUE(drift) << c.name << ": " << drift.error().to_text();
    std::vector<DriftKind> got;
    for (const auto& d : *drift) got.push_back(d.kind);
    EXPECT_EQ(got, c.found) << c.name;
    std::filesystem::remove(e.target.std_path());
  }
}

TEST_F(PlanningTest, InvalidGeneratedOwnershipFailsThePlan) {
  DesiredFile g;
  g.root = "game";
  g.rel = "quorvel/session/native-plugins.json";
  g.size = 2;
  g.sha256 = test::digest_of_hex("8F434346648F6B96DF89DDA901C5176B10A6D83961DD3C1AC88B59B2DC327AA4");  // of "hi"
  g.method = DeployMethod::Copy;
  g.generated = GeneratedFile{"native-plugins-v1", {104, 105}};
  auto other_digest = g, no_digest = g, owned = g;
  other_digest.sha256 = test::filled_digest('h');
  no_digest.sha256 = std::nullopt;
  owned.mod_ref = "o/s";
  ASSERT_TRUE(build_op_list(*fs, ctx, files_of({g}), test::held(Journal{}), false));
  for (const auto& bad : {other_digest, no_digest, owned}) {
    auto r = build_op_list(*fs, ctx, files_of({bad}), test::held(Journal{}), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_text(), "invalid target path `invalid generated registry ownership, digest or destination`");
  }
}

// Planned on several threads, a list gives the ops one thread gives, in the same order; a list with
// refused files gives the error of the first of them.
TEST_F(PlanningTest, PlanningOnSeveralThreadsGivesTheSameOpsAndRefusesTheFirstBadFile) {
  auto list = [&](const std::map<std::size_t, std::string>& bad_rels, std::optional<std::size_t> foreign_registry) {
    std::vector<DesiredFile> files;
    for (std::size_t i = 0; i < 5000; ++i) {
      // Out of key order, with some keys given twice (the later one differs in letter case).
      const std::size_t n = (i * 7919) % 4500;
      DesiredFile f = desired("d" + std::to_string(n % 40) + "/f" + std::to_string(n) + (i >= 4500 ? ".DAT" : ".dat"), "x");
      f.version_id = "v" + std::to_string(i);
      if (auto b = bad_rels.find(i); b != bad_rels.end()) f.rel = b->second;
      if (foreign_registry == i) {
        f.rel = "quorvel/session/native-plugins.json";
        f.generated = GeneratedFile{"native-plugins-v1", {104, 105}};
        f.mod_ref = "o/s";
      }
      files.push_back(std::move(f));
    }
    return files;
  };
  auto ops_text = [](const DeployPlan& plan) {
    std::string text;
    for (const auto& op : plan.ops)
      text += op.key.get() + " " + op.target.get().native() + " " + std::as_const(op.new_file)->version_id.str() + "\n";
    return text;
  };
  const auto one = build_op_list(*fs, ctx, files_of(list({}, {})), test::held(Journal{}), false, 1).value();
  ASSERT_EQ(one.ops.size(), 4500u);
  for (unsigned threads : {3u, 8u}) {
    auto many = build_op_list(*fs, ctx, files_of(list({}, {})), test::held(Journal{}), false, threads);
    ASSERT_TRUE(many) << many.error().to_text();
    EXPECT_EQ(ops_text(*many), ops_text(one)) << threads;
  }
  const std::string ownership = "invalid target path `invalid generated registry ownership, digest or destination`";
  struct Case {
    std::map<std::size_t, std::string> bad_rels;
    std::optional<std::size_t> foreign_registry;
    std::string error;
  };
  const Case cases[] = {
      {{{0, "a/../b"}}, {}, "invalid target path `a/../b`"},
      {{{2047, "a|b"}, {2048, "c|d"}}, {}, "invalid target path `a|b`"},
      {{{4999, "x/./y"}, {2100, "/abs"}}, {}, "invalid target path `/abs`"},
      {{{3000, "a//b"}}, 100, ownership},
      {{{99, "a:b"}}, 4096, "invalid target path `a:b`"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u, 8u}) {
      auto r = build_op_list(*fs, ctx, files_of(list(c.bad_rels, c.foreign_registry)), test::held(Journal{}), false,
                             threads);
      ASSERT_FALSE(r) << threads << " threads, " << c.error;
      EXPECT_EQ(r.error().to_text(), c.error) << threads;
    }
  }
}

TEST(FileChecksTest, DeployedFileStates) {
  TempDir dir;
  Fs& fs = *linux_fs();
  Path src = dir / "s/a", tgt = dir / "g/a";
  write_text(src, "abc");
  std::filesystem::create_directories(dir / "g");
  Expectation e{src, 3, std::nullopt, std::nullopt};
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Missing);
  std::filesystem::create_hard_link(src, tgt);
  EXPECT_EQ(check_deployed_file(fs, tgt, Expectation{src, 99, test::filled_digest('z'), 1}).value(), FileState::Matches);
  EXPECT_EQ(existing_link_method(fs, tgt, src), DeployMethod::Hardlink);
  std::filesystem::remove(tgt);
  write_text(tgt, "abc");
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Matches);  // hashed
  EXPECT_EQ(check_deployed_file(fs, tgt, std::nullopt).value(), FileState::Differs);
  e.sha256 = test::digest_of_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Matches);
  // A recorded digest text in upper case stands for the same content.
  e.sha256 = FileDigest::from_text("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Matches);
  write_text(tgt, "abd");
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Differs);
  std::filesystem::remove(tgt);
  std::filesystem::create_symlink(dir / "s/other", tgt);
  EXPECT_EQ(check_deployed_file(fs, tgt, e).value(), FileState::Differs);
  EXPECT_EQ(existing_link_method(fs, tgt, src), DeployMethod::Symlink);
  EXPECT_TRUE(exists_no_follow(fs, tgt));  // a dangling link is there
  EXPECT_TRUE(exists_no_follow(fs, src));
  EXPECT_FALSE(exists_no_follow(fs, dir / "g/nothing"));
  EXPECT_FALSE(exists_no_follow(fs, dir / "s/a/below-a-file"));
  EXPECT_EQ(core_types::digest_hex(sha256_file(fs, src).value()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A copied target is judged from its size and recorded time where they settle it, and hashed
// only where they don't; reads of file contents fail here, so a case that hashes answers an error.
TEST(FileChecksTest, CopiedTargetsAreHashedOnlyWhenTheAttributesDoNotSettleThem) {
  TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  const Path src = dir / "s/a", tgt = dir / "g/a";
  const auto no_reads = [](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::ReadChunks || c == FsCall::ReadFile) return IoError::from_errno(EACCES);
    return std::nullopt;
  };
  using Step = void (*)(const Path& src, const Path& tgt);
  const Step nothing = [](const Path&, const Path&) {};
  // The same size and the recorded time put back: the time settles it, whatever the bytes.
  const Step rewrite_keep_time = [](const Path&, const Path& t) {
    const auto time = std::filesystem::last_write_time(t);
    write_text(t, "xyz");
    std::filesystem::last_write_time(t, time);
  };
  const Step rewrite_new_time = [](const Path&, const Path& t) {
    write_text(t, "xyz");
    std::filesystem::last_write_time(t, std::filesystem::last_write_time(t) + std::chrono::seconds(5));
  };
  const Step touch = [](const Path&, const Path& t) {
    std::filesystem::last_write_time(t, std::filesystem::last_write_time(t) + std::chrono::seconds(5));
  };
  const Step remove_source = [](const Path& s, const Path&) { std::filesystem::remove(s); };
  const Step grow = [](const Path&, const Path& t) { write_text(t, "abcd"); };
  const Step folder = [](const Path&, const Path& t) {
    std::filesystem::remove(t);
    std::filesystem::create_directories(t);
  };
  struct Case {
    const char* name;
    Step then;
    bool record_time;
    bool record_digest;
    bool reads;  // contents may be read
    std::optional<FileState> state;  // none: the read's error
  };
  const Case cases[] = {
      {"as placed, time recorded", nothing, true, false, false, FileState::Matches},
      {"rewritten, time kept", rewrite_keep_time, true, false, false, FileState::Matches},
      {"rewritten, new time", rewrite_new_time, true, true, true, FileState::Differs},
      {"touched, same bytes", touch, true, true, true, FileState::Matches},
      {"touched, hashing refused", touch, true, true, false, std::nullopt},
      {"no digest, source removed", remove_source, false, false, false, FileState::Differs},
      {"other size", grow, true, true, false, FileState::Differs},
      {"folder at the target", folder, true, true, false, FileState::Differs},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir / "s");
    std::filesystem::remove_all(dir / "g");
    write_text(src, "abc");
    write_text(tgt, "abc");
    fs->set_injector(nullptr);
    DeployedFile f;
    f.target = tgt;
    f.source = src;
    f.method = DeployMethod::Copy;
    f.size = 3;
    if (c.record_time) f.modified_ms = millis_of(fs->stat(tgt).value());
    if (c.record_digest) f.sha256 = sha256_file(*fs, src).value();
    c.then(src, tgt);
    if (!c.reads) fs->set_injector(no_reads);
    auto state = check_deployed_file(*fs, tgt, expect_of(f));
    if (c.state) {
      ASSERT_TRUE(state) << c.name << ": " << state.error().message();
      EXPECT_EQ(*state, *c.state) << c.name;
    } else {
      EXPECT_FALSE(state) << c.name;
    }
  }
  fs->set_injector(nullptr);
  write_text(dir / "empty", "");
  EXPECT_EQ(core_types::digest_hex(sha256_file(*fs, dir / "empty").value()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto missing = sha256_file(*fs, dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
}

// The quick check judges from attributes alone: a copy by its size and the time recorded when it was
// placed, a hard link by the identity of the file the target leads to, a symbolic link by where it
// points.
TEST(FileChecksTest, QuickIntactCheckFromAttributesAlone) {
  TempDir dir;
  Fs& fs = *linux_fs();
  const Path src = dir / "s/a", other = dir / "s/other", tgt = dir / "g/a";
  write_text(src, "abc");
  write_text(other, "abc");
  std::filesystem::create_directories(dir / "g");
  using Step = void (*)(const Path& src, const Path& other, const Path& tgt);
  const Step nothing = [](const Path&, const Path&, const Path&) {};
  const Step copy = [](const Path&, const Path&, const Path& t) { write_text(t, "abc"); };
  const Step hard_link = [](const Path& s, const Path&, const Path& t) { std::filesystem::create_hard_link(s, t); };
  const Step link_to_source = [](const Path& s, const Path&, const Path& t) { std::filesystem::create_symlink(s, t); };
  const Step link_elsewhere = [](const Path&, const Path& o, const Path& t) { std::filesystem::create_symlink(o, t); };
  const Step folder = [](const Path&, const Path&, const Path& t) { std::filesystem::create_directories(t); };
  const Step touch = [](const Path&, const Path&, const Path& t) {
    std::filesystem::last_write_time(t, std::filesystem::last_write_time(t) + std::chrono::seconds(5));
  };
  const Step replace_by_copy = [](const Path&, const Path&, const Path& t) {
    std::filesystem::remove(t);
    write_text(t, "abc");
  };
  struct Case {
    const char* name;
    DeployMethod method;
    Step place;        // what the deploy put at the target
    bool record_time;  // its last-write time is recorded
    Step then;         // what happened to it afterwards
    bool intact;
  };
  const Case cases[] = {
      {"copy as placed", DeployMethod::Copy, copy, true, nothing, true},
      {"copy touched", DeployMethod::Copy, copy, true, touch, false},
      {"copy touched, no time recorded", DeployMethod::Copy, copy, false, touch, true},
      {"folder at a copy's target", DeployMethod::Copy, folder, false, nothing, false},
      {"link at a copy's target", DeployMethod::Copy, link_to_source, false, nothing, false},
      {"hard link as placed", DeployMethod::Hardlink, hard_link, false, nothing, true},
      {"hard link replaced by a copy", DeployMethod::Hardlink, hard_link, false, replace_by_copy, false},
      {"link to the staged file at a hard link's target", DeployMethod::Hardlink, link_to_source, false, nothing, true},
      {"link elsewhere at a hard link's target", DeployMethod::Hardlink, link_elsewhere, false, nothing, false},
      {"symbolic link as placed", DeployMethod::Symlink, link_to_source, false, nothing, true},
      {"symbolic link replaced by a plain file", DeployMethod::Symlink, link_to_source, false, replace_by_copy, false},
      {"symbolic link to another file", DeployMethod::Symlink, link_elsewhere, false, nothing, false},
      {"copy missing", DeployMethod::Copy, nothing, false, nothing, false},
      {"hard link missing", DeployMethod::Hardlink, nothing, false, nothing, false},
      {"symbolic link missing", DeployMethod::Symlink, nothing, false, nothing, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(tgt);
    c.place(src, other, tgt);
    DeployedFile f;
    f.target = tgt;
    f.source = src;
    f.method = c.method;
    f.size = 3;
    if (c.record_time) f.modified_ms = millis_of(fs.stat(tgt).value());
    c.then(src, other, tgt);
    EXPECT_EQ(f.is_intact(fs), c.intact) << c.name;
  }
}

TEST(FileChecksTest, WriteAtomicCreatesTheFolderAndLeavesNoTemp) {
  TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  Path p = dir / "journal/deep/pending.json";
  ASSERT_TRUE(write_atomic(*fs, p, "one"));
  EXPECT_EQ(test::read_text(p), "one");
  EXPECT_FALSE(std::filesystem::exists(dir / "journal/deep/pending.json.tmp"));
  fs->set_injector([](std::uint64_t, FsCall c, const Path&) -> std::optional<IoError> {
    if (c == FsCall::Rename) return IoError::from_errno(EIO);
    return std::nullopt;
  });
  auto r = write_atomic(*fs, p, "two");
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "commit journal");
  EXPECT_EQ(test::read_text(p), "one");
}

// A failed write of the temporary file and a failed flush of it name their own steps; the file in
// place keeps its content either way.
TEST(FileChecksTest, WriteAtomicNamesTheWriteOrTheFlushThatFailed) {
  struct Case {
    bool flushing;
    std::string context;
  };
  for (const Case& c : {Case{false, "write journal"}, Case{true, "fsync journal"}}) {
    TempDir dir;
    auto fs = std::make_shared<FaultFs>(linux_fs());
    Path p = dir / "journal/pending.json";
    ASSERT_TRUE(write_atomic(*fs, p, "one"));
    fs->set_injector([&](std::uint64_t, FsCall call, const Path&) -> std::optional<IoError> {
      if (call != FsCall::WriteFile) return std::nullopt;
      IoError e = IoError::from_errno(EIO);
      e.flushing = c.flushing;
      return e;
    });
    auto r = write_atomic(*fs, p, "two");
    ASSERT_FALSE(r) << c.context;
    EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, c.context);
    EXPECT_EQ(std::get<DeployError::Io>(r.error().value).path, dir / "journal/pending.json.tmp");
    EXPECT_EQ(test::read_text(p), "one");
  }
}

TEST(CleanupTest, PruneAndRemoveEmptyTrees) {
  TempDir dir;
  Fs& fs = *linux_fs();
  Journal j;
  std::filesystem::create_directories(dir / "a/b");
  std::filesystem::create_directories(dir / "k/b/c");
  std::filesystem::create_directories(dir / "u");
  write_text(dir / "u/user.txt", "x");
  j.created_dirs = {dir / "a", dir / "a/b", dir / "k", dir / "k/b", dir / "u", dir / "gone"};
  prune_created_dirs(fs, j, PathSet{dir / "k/b/c"});
  EXPECT_EQ(j.created_dirs, (PathSet{dir / "k", dir / "k/b", dir / "u"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  std::filesystem::create_directories(dir / "t/x/y");
  std::filesystem::create_directories(dir / "t/z");
  write_text(dir / "t/f/file", "x");
  EXPECT_FALSE(remove_empty_tree(fs, dir / "t").value());
  EXPECT_FALSE(std::filesystem::exists(dir / "t/x"));
  EXPECT_TRUE(std::filesystem::exists(dir / "t/f/file"));
  std::filesystem::remove_all(dir / "t/f");
  EXPECT_TRUE(remove_empty_tree(fs, dir / "t").value());
}

// A recorded folder that opens but can't be read is taken for not empty and stays recorded; one
// that can't be opened at all is forgotten.
TEST(CleanupTest, PruneKeepsAFolderItCannotRead) {
  TempDir dir;
  auto fs = std::make_shared<FaultFs>(linux_fs());
  std::filesystem::create_directories(dir / "a/b");
  fs->set_injector([&](std::uint64_t, FsCall c, const Path& p) -> std::optional<IoError> {
    if (c == FsCall::ListDir && p == dir / "a/b") return IoError::from_errno(EIO);
    return std::nullopt;
  });
  Journal j;
  j.created_dirs = {dir / "a", dir / "a/b", dir / "gone"};
  prune_created_dirs(*fs, j, PathSet{});
  EXPECT_EQ(j.created_dirs, (PathSet{dir / "a", dir / "a/b"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "a/b"));
}

// A link in the tree, to a folder or to a file, is never entered: it keeps its folder, and the
// empty folder it leads to stays where it is.
TEST(CleanupTest, RemoveEmptyTreeLeavesLinksAlone) {
  TempDir dir;
  Fs& fs = *linux_fs();
  std::filesystem::create_directories(dir / "elsewhere/empty");
  write_text(dir / "elsewhere/file", "x");
  for (const std::string target : {"elsewhere/empty", "elsewhere/file"}) {
    std::filesystem::create_directories(dir / "b/side/deep");
    std::filesystem::create_directories(dir / "b/held");
    std::filesystem::create_symlink(dir / target, dir / "b/held/link");
    auto removed = remove_empty_tree(fs, dir / "b");
    ASSERT_TRUE(removed.has_value()) << target;
    EXPECT_FALSE(*removed) << target;
    EXPECT_FALSE(std::filesystem::exists(dir / "b/side")) << target;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "b/held/link")) << target;
    EXPECT_TRUE(std::filesystem::exists(dir / target)) << target;
    std::filesystem::remove_all(dir / "b");
  }
}

}  // namespace
}  // namespace qv::deploy

namespace qv::deploy {
namespace {
TEST(PathsTest, ParentsAndComparison) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", std::nullopt}, {"a", std::nullopt},
      {"a/b", "a"}, {"/a//b", "/a"}, {"/a/./b", "/a"}, {"./a/b", "./a"}, {"/a/b/.", "/a"}};
  for (const auto& [p, want] : cases) {
    auto got = parent_of(p);
    ASSERT_EQ(got.has_value(), want.has_value()) << p;
    if (want) {
      EXPECT_TRUE(same_path(*got, *want)) << p << " -> " << *got;
    }
  }
  EXPECT_TRUE(same_path("/a//b/./c/", "/a/b/c"));
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b/"));
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
  EXPECT_LT(compare_paths("/a/b", "/a/c"), 0);
  EXPECT_LT(compare_paths("/a", "/a/b"), 0);
}
}  // namespace
}  // namespace qv::deploy
