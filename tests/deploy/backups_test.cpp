#include "qv/deploy/backups.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::write_text;

// The generated registry of native plugins, holding "hi", at its place below `staging_root`.
DesiredFile native_plugins_registry(const Path& staging_root) {
  DesiredFile g;
  g.root = "game";
  g.rel = "quorvel/session/native-plugins.json";
  g.generated = GeneratedFile{"native-plugins-v1", {104, 105}};
  g.size = 2;
  g.sha256 = test::digest_of_hex("8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4");
  g.method = DeployMethod::Copy;
  g.source = generated_registry_path(*g.sha256.digest(), staging_root);
  return g;
}

TEST(OriginalBackupTest, RefusalsBeforeAnOriginalGoesBack) {
  TempDir dir;
  Fs& fs = *linux_fs();
  Path staging = dir / "staging";
  Path backups = staging / "backups";
  Path target = dir / "game/x.dll", source = dir / "src/x.dll";
  write_text(source, "mod");
  write_text(backups / "d/game/x.dll", "orig");
  EXPECT_TRUE(validate_original_backup(fs, staging, backups / "d/game/x.dll", target, source));
  auto text_of = [&](const Path& b) {
    auto r = validate_original_backup(fs, staging, b, target, source);
    EXPECT_FALSE(r) << b;
    if (!r) {
      EXPECT_EQ(std::get<DeployError::Io>(r.error().value).context, "validate original backup before removal");
    }
    return r ? std::string() : r.error().to_text();
  };
  EXPECT_NE(text_of(dir / "elsewhere/x.dll").find("original backup is outside this install's backup folder"),
            std::string::npos);
  EXPECT_NE(text_of(backups / "d/../d/game/x.dll").find("outside this install's backup folder"), std::string::npos);
  std::filesystem::create_symlink(backups / "d/game/x.dll", backups / "d/link.dll");
  EXPECT_NE(text_of(backups / "d/link.dll").find("original backup is not a regular file"), std::string::npos);
  write_text(dir / "outside/y.dll", "y");
  std::filesystem::create_directory_symlink(dir / "outside", backups / "jump");
  EXPECT_NE(text_of(backups / "jump/y.dll").find("resolves outside this install's backup folder"), std::string::npos);
  std::filesystem::create_hard_link(source, backups / "d/alias.dll");
  EXPECT_NE(text_of(backups / "d/alias.dll").find("aliases the deployed or staged file"), std::string::npos);
}

TEST(OriginalBackupTest, BackupPathsAndGeneratedFiles) {
  TempDir dir;
  Fs& fs = *linux_fs();
  DeployOp op;
  op.new_file = DesiredFile{"game", "a/b/c.dll", {}, 0, {}, {}, {}, {}, {}};
  EXPECT_EQ(backup_path_for("/s", "d", op), Path("/s/backups/d/game/a/b/c.dll"));
  const DesiredFile g = native_plugins_registry(dir.path());
  ASSERT_TRUE(materialise_generated_file(fs, dir.path(), g));
  EXPECT_EQ(test::read_text(g.source), "hi");
  auto wrong = g;
  wrong.source = dir / "generated/other/native-plugins.json";
  EXPECT_EQ(check_generated_file(fs, dir.path(), wrong).error().to_text(),
            "invalid target path `invalid generated registry ownership, digest or destination`");
  PendingDeploy p;
  p.ops.push_back(DeployOp{"k", "/g/x", g, std::nullopt, OpReason::Changed, std::nullopt});
  remove_unreferenced_generated(fs, dir.path(), p, Journal{});
  EXPECT_FALSE(std::filesystem::exists(g.source.parent_path()));
}

// A generated file is written once per content, never through a link on its way, and the clean-up
// takes away only what still holds the recorded bytes.
TEST(OriginalBackupTest, GeneratedFilesAreWrittenOnceNotThroughLinksAndLeftWhenEdited) {
  TempDir dir;
  Fs& fs = *linux_fs();
  const DesiredFile g = native_plugins_registry(dir.path());

  ASSERT_TRUE(materialise_generated_file(fs, dir.path(), g));
  const auto first = fs.stat(g.source).value();
  ASSERT_TRUE(materialise_generated_file(fs, dir.path(), g));
  EXPECT_EQ(fs.stat(g.source).value().ino, first.ino);  // the right content is not written again

  // An edited registry the previous journal names stays; one with its recorded bytes goes.
  DeployedFile kept;
  kept.root = g.root;
  kept.rel = g.rel;
  kept.target = dir / "game/quorvel/session/native-plugins.json";
  kept.source = g.source;
  kept.size = g.size;
  kept.sha256 = g.sha256;
  kept.generated = g.generated;
  kept.requested = DeployMethod::Copy;
  Journal previous;
  previous.files.emplace("game:/quorvel/session/native-plugins.json", kept);
  PendingDeploy pending;
  pending.previous = std::move(previous);
  write_text(g.source, "ho");
  remove_unreferenced_generated(fs, dir.path(), pending, Journal{});
  EXPECT_EQ(test::read_text(g.source), "ho");
  write_text(g.source, "hi");
  remove_unreferenced_generated(fs, dir.path(), pending, Journal{});
  EXPECT_FALSE(std::filesystem::exists(g.source.parent_path()));

  // "generated" made a link to a folder elsewhere: refused, naming the link, and nothing written.
  std::filesystem::remove_all(dir / "generated");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "generated");
  const auto refused = materialise_generated_file(fs, dir.path(), g);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_text(),
            "target " + (dir / "generated").string() + " is outside the game's known roots");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace qv::deploy
