// The checks around the deployed journal: whose game folder it is, the journal an applied deploy
// leaves, and the drift of its files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/storage.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

using test::TempDir;
using test::write_text;

InstallContext context_in(const TempDir& dir) {
  InstallContext ctx;
  ctx.install_id = "inst-1";
  ctx.game_root = dir / "Games/GTA";
  ctx.staging_root = dir / "staging";
  ctx.roots = {{"game", ctx.game_root}};
  return ctx;
}

DeployedFile copied_file(const InstallContext& ctx, const std::string& rel) {
  DeployedFile f;
  f.root = "game";
  f.rel = rel;
  f.target = ctx.game_root / rel;
  f.source = ctx.staging_root / "mods/o/s/1.0.0" / rel;
  f.method = DeployMethod::Copy;
  f.size = 4;
  f.mod_ref = "o/s";
  f.version_id = "v1";
  return f;
}

TEST(JournalChecksTest, TheJournalMustBeOfThisGameFolderWhenItHoldsFiles) {
  TempDir dir;
  const InstallContext ctx = context_in(dir);
  std::filesystem::create_directories(ctx.game_root.std_path());
  const std::string other_case = (dir / "Games/gta").string();
  struct Case {
    const char* name;
    std::string journal_root;
    bool with_files;
    std::optional<std::string> error;  // none: passes
  };
  const std::vector<Case> cases = {
      {"its own folder", ctx.game_root.native(), true, std::nullopt},
      // Compared name by name as texts: letter case counts.
      {"another letter case", other_case, true,
       "deployment journal belongs to " + other_case + ", not " + ctx.game_root.native() + "; re-detect the game"},
      {"another folder without files", other_case, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Journal j = new_journal(ctx);
    j.game_root = c.journal_root;
    if (c.with_files) j.files["game:/a.asi"] = copied_file(ctx, "a.asi");
    auto checked = check_game_root(*linux_fs(), ctx, j);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().to_text()), c.error) << c.name;
  }

  // A game folder that is a file, or gone, is not found, whatever the journal.
  const std::string missing = "game folder not found: " + ctx.game_root.native() + " (moved or uninstalled?)";
  std::filesystem::remove_all(ctx.game_root.std_path());
  EXPECT_EQ(check_game_root(*linux_fs(), ctx, new_journal(ctx)).error().to_text(), missing);
  write_text(ctx.game_root.std_path(), "not a folder");
  EXPECT_EQ(check_game_root(*linux_fs(), ctx, new_journal(ctx)).error().to_text(), missing);
}

TEST(JournalChecksTest, ANewFileMustGoWhereItsRootAndPathLead) {
  TempDir dir;
  const InstallContext ctx = context_in(dir);
  std::filesystem::create_directories(ctx.game_root.std_path());
  DesiredFile n = copied_file(ctx, "mods/a.rpf").to_desired();
  // Inside the game's roots, but not the place of "mods/a.rpf".
  DeployOp op{"game:/mods/a.rpf", ctx.game_root / "mods/b.rpf", n, std::nullopt, OpReason::Changed, std::nullopt};
  auto checked = check_op_targets(*linux_fs(), ctx, {op});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().to_text(), "target " + (ctx.game_root / "mods/b.rpf").native() + " is outside the game's known roots");
  op.target = ctx.game_root / "mods/a.rpf";
  EXPECT_TRUE(check_op_targets(*linux_fs(), ctx, {op}));
  // A removal is judged by its target alone.
  DeployOp removal{"game:/x", ctx.game_root / "x", std::nullopt, copied_file(ctx, "y"), OpReason::Changed, std::nullopt};
  EXPECT_TRUE(check_op_targets(*linux_fs(), ctx, {removal}));
}

TEST(JournalChecksTest, TheJournalAfterAnApplyTakesTheOpsThatHaveAResult) {
  TempDir dir;
  const InstallContext ctx = context_in(dir);
  PendingDeploy pending;
  pending.deploy_id = "d2";
  pending.install_id = ctx.install_id;
  Journal previous;
  previous.format_version = 1;
  previous.install_id = "old-id";
  previous.game_root = "/old/root";
  previous.deploy_id = "d1";
  previous.files["game:/gone.asi"] = copied_file(ctx, "gone.asi");
  previous.files["game:/kept.asi"] = copied_file(ctx, "kept.asi");
  pending.previous = previous;
  DesiredFile placed = copied_file(ctx, "new/a.asi").to_desired();
  placed.method = DeployMethod::Hardlink;
  pending.ops.push_back(DeployOp{"game:/new/a.asi", ctx.game_root / "new/a.asi", placed, std::nullopt,
                                 OpReason::Changed, std::nullopt});
  pending.ops.push_back(DeployOp{"game:/gone.asi", ctx.game_root / "gone.asi", std::nullopt,
                                 previous.files.at("game:/gone.asi"), OpReason::Changed, std::nullopt});
  // Without a result: not applied.
  pending.ops.push_back(DeployOp{"game:/late.asi", ctx.game_root / "late.asi", copied_file(ctx, "late.asi").to_desired(),
                                 std::nullopt, OpReason::Changed, std::nullopt});
  OpResult first;
  first.key = "game:/new/a.asi";
  first.backup = Path(ctx.staging_root / "backups/d2/game/new/a.asi");
  first.created_dirs = {ctx.game_root / "new"};
  first.modified_ms = 1700000000000;  // no method: copy
  OpResult second;
  second.key = "game:/gone.asi";
  second.created_dirs = {ctx.game_root / "new"};
  pending.results = {first, second};

  const Journal j = journal_after_apply(ctx, pending);
  EXPECT_EQ(j.format_version, 2u);
  EXPECT_EQ(j.install_id, ctx.install_id);
  EXPECT_EQ(j.game_root, ctx.game_root);
  EXPECT_EQ(j.deploy_id, "d2");
  std::vector<std::string> keys;
  for (const auto& [k, f] : j.files) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"game:/kept.asi", "game:/new/a.asi"}));
  const DeployedFile& a = j.files.at("game:/new/a.asi");
  EXPECT_EQ(a.target, ctx.game_root / "new/a.asi");
  EXPECT_EQ(a.method, DeployMethod::Copy);
  EXPECT_EQ(a.requested, DeployMethod::Hardlink);
  EXPECT_EQ(a.modified_ms, 1700000000000);
  EXPECT_EQ(a.backup, std::optional<Path>(ctx.staging_root / "backups/d2/game/new/a.asi"));
  // Two results that list one folder record it once.
  EXPECT_EQ(j.created_dirs.size(), 1u);

  // More results than ops: only the pairs are applied.
  PendingDeploy short_ops = pending;
  short_ops.ops.resize(1);
  EXPECT_EQ(journal_after_apply(ctx, short_ops).files.count("game:/gone.asi"), 1u);
}

TEST(JournalChecksTest, DriftOfEachFileIsTheFirstKindFound) {
  TempDir dir;
  const InstallContext ctx = context_in(dir);
  std::filesystem::create_directories(ctx.game_root.std_path());
  Fs& fs = *linux_fs();

  // No deployed journal: a fresh one, without drift.
  Journal fresh = load_journal_or_new(fs, ctx).value();
  EXPECT_EQ(fresh.format_version, 2u);
  EXPECT_EQ(fresh.install_id, ctx.install_id);
  EXPECT_FALSE(fresh.deploy_id);
  EXPECT_TRUE(fresh.files.empty());
  EXPECT_TRUE(check_drift(fs, ctx, fresh).value().empty());

  Journal j = new_journal(ctx);
  // The staged source deleted while the target is intact: the source is looked at first.
  DeployedFile no_source = copied_file(ctx, "a.asi");
  write_text(no_source.target.std_path(), "abcd");
  j.files["game:/a.asi"] = no_source;
  // A generated file whose target is gone: its source is not looked at.
  DeployedFile generated = copied_file(ctx, "quorvel/session/native-plugins.json");
  generated.mod_ref = "";
  generated.version_id = "";
  generated.source = ctx.staging_root / "generated/none/native-plugins.json";
  generated.generated = GeneratedFile{"native-plugins-v1", {'a', 'b', 'c', 'd'}};
  j.files["game:/quorvel/session/native-plugins.json"] = generated;
  // A copy whose bytes were changed in place.
  DeployedFile edited = copied_file(ctx, "b.asi");
  write_text(edited.source.std_path(), "abcd");
  write_text(edited.target.std_path(), "abcdef");
  j.files["game:/b.asi"] = edited;
  // An intact copy.
  DeployedFile intact = copied_file(ctx, "c.asi");
  write_text(intact.source.std_path(), "abcd");
  write_text(intact.target.std_path(), "abcd");
  j.files["game:/c.asi"] = intact;

  auto drift = check_drift(fs, ctx, j);
  ASSERT_TRUE(drift) << drift.error().to_text();
  std::vector<std::pair<std::string, DriftKind>> got;
  for (const auto& e : *drift) got.emplace_back(e.key, e.kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, DriftKind>>{
                     {"game:/a.asi", DriftKind::SourceMissing},
                     {"game:/b.asi", DriftKind::TargetModified},
                     {"game:/quorvel/session/native-plugins.json", DriftKind::TargetMissing}}));
  EXPECT_EQ(drift->front().mod_ref, "o/s");
  EXPECT_EQ(drift->front().target, no_source.target);
}

}  // namespace
}  // namespace qv::deploy
