// Boxes and texts that borrow their value: the ops of a plan point at the journal's entries, and a
// deploy plan's new files at the plan's list of desired files, instead of copying them. A borrowed
// box must read, compare and encode like an owned one, a copy must not depend on the lender, and
// nothing may write through it into the journal.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/planning.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

DeployedFile entry(const std::string& rel, const std::string& mod) {
  DeployedFile f;
  f.root = "game";
  f.rel = rel;
  f.target = "/games/GTA VI/" + rel;
  f.source = "/staging/mods/" + mod + "/1/" + rel;
  f.method = DeployMethod::Hardlink;
  f.size = 7;
  f.modified_ms = 1765955700000;
  f.mod_ref = mod;
  f.version_id = "v1";
  return f;
}

Journal journal_of_three() {
  Journal j;
  j.install_id = "inst";
  j.game_root = "/games/GTA VI";
  j.deploy_id = "20261217T071500123Z-0a1b2c3d";
  j.updated_at = "2026-12-17T07:15:00+00:00";
  j.files["game:/bin/x.dll"] = entry("bin/x.dll", "o/a");
  j.files["game:/bin/x.dll"].backup = "/staging/backups/20261217T071500123Z-0a1b2c3d/game/bin/x.dll";
  j.files["game:/mods/a.rpf"] = entry("mods/a.rpf", "o/a");
  j.files["game:/mods/b.rpf"] = entry("mods/b.rpf", "o/b");
  j.files["game:/mods/b.rpf"].sha256 = test::filled_digest('c');
  j.created_dirs.insert("/games/GTA VI/mods");
  return j;
}

OpResult result_of(const std::string& key) {
  OpResult r;
  r.key = key;
  return r;
}

InstallContext context() {
  InstallContext ctx;
  ctx.install_id = "inst";
  ctx.game_root = "/games/GTA VI";
  ctx.staging_root = "/staging";
  ctx.roots = {{"game", "/games/GTA VI"}};
  return ctx;
}

TEST(BoxedTest, BorrowedBoxReadsComparesAndCopiesLikeAnOwnedOne) {
  DeployedFile lender = entry("mods/a.rpf", "o/a");
  const DeployedFile original = lender;
  auto lent = Boxed<DeployedFile>::borrow(lender);
  const Boxed<DeployedFile> owned(original);
  ASSERT_TRUE(lent.is_borrowed());
  EXPECT_FALSE(owned.is_borrowed());
  EXPECT_EQ(&*std::as_const(lent), &lender);  // reading makes no copy
  EXPECT_EQ(lent, owned);
  EXPECT_EQ(owned, lent);
  EXPECT_FALSE(lent == std::nullopt);
  EXPECT_NE(lent, Boxed<DeployedFile>(entry("mods/b.rpf", "o/b")));
  EXPECT_NE(lent, Boxed<DeployedFile>());
  EXPECT_EQ(lent.to_optional(), original);

  // A copy owns its value: it stays whole whatever happens to the lender afterwards.
  Boxed<DeployedFile> copied(lent);
  Boxed<DeployedFile> assigned;
  assigned = lent;
  for (const auto* c : {&copied, &assigned}) {
    EXPECT_FALSE(c->is_borrowed());
    EXPECT_NE(&**c, &lender);
    EXPECT_EQ(*c, owned);
  }
  lender.rel = "changed";
  EXPECT_EQ(copied->rel, "mods/a.rpf");
  EXPECT_EQ(std::as_const(lent)->rel, "changed");  // the borrow sees the lender as it is
  lender = original;

  // A move carries the borrow along and leaves the source empty.
  Boxed<DeployedFile> moved(std::move(lent));
  EXPECT_TRUE(moved.is_borrowed());
  EXPECT_FALSE(lent.has_value());  // NOLINT(bugprone-use-after-move)
  Boxed<DeployedFile> moved_again;
  moved_again = std::move(moved);
  EXPECT_TRUE(moved_again.is_borrowed());
  EXPECT_EQ(&*std::as_const(moved_again), &lender);
}

TEST(BoxedTest, NothingIsWrittenThroughABorrowedBox) {
  const DeployedFile lender = entry("mods/a.rpf", "o/a");
  const DeployedFile original = lender;
  struct Write {
    const char* name;
    std::function<void(Boxed<DeployedFile>&)> change;
  };
  const std::vector<Write> writes = {
      {"operator->", [](Boxed<DeployedFile>& b) { b->rel = "x"; }},
      {"operator*", [](Boxed<DeployedFile>& b) { (*b).size = 1; }},
      {"value()", [](Boxed<DeployedFile>& b) { b.value().mod_ref = "x/y"; }},
      {"assign a value", [](Boxed<DeployedFile>& b) { b = entry("mods/b.rpf", "o/b"); }},
      {"assign a copy", [](Boxed<DeployedFile>& b) {
         const DeployedFile other = entry("mods/c.rpf", "o/c");
         b = other;
       }},
      {"emplace", [](Boxed<DeployedFile>& b) { b.emplace(entry("mods/d.rpf", "o/d")); }},
  };
  for (const auto& w : writes) {
    auto box = Boxed<DeployedFile>::borrow(lender);
    w.change(box);
    EXPECT_EQ(lender, original) << w.name;
    EXPECT_FALSE(box.is_borrowed()) << w.name;
    EXPECT_NE(*box, original) << w.name;
  }
  auto box = Boxed<DeployedFile>::borrow(lender);
  box.reset();
  EXPECT_FALSE(box.has_value());
  EXPECT_EQ(lender, original);
}

TEST(BoxedTest, LentTextReadsComparesAndCopiesLikeAnOwnedOne) {
  std::string lender = "game:/mods/a.rpf";
  auto lent = Lent<std::string>::borrow(lender);
  const Lent<std::string> owned("game:/mods/a.rpf");
  EXPECT_TRUE(lent.is_borrowed());
  EXPECT_EQ(&lent.get(), &lender);
  EXPECT_EQ(lent, owned);
  EXPECT_EQ(lent, std::string("game:/mods/a.rpf"));
  const std::string& as_text = lent;
  EXPECT_EQ(&as_text, &lender);

  Lent<std::string> copied(lent);
  Lent<std::string> assigned;
  assigned = lent;
  for (const auto* c : {&copied, &assigned}) {
    EXPECT_FALSE(c->is_borrowed());
    EXPECT_EQ(*c, owned);
  }
  Lent<std::string> moved(std::move(lent));
  EXPECT_TRUE(moved.is_borrowed());
  EXPECT_EQ(&moved.get(), &lender);

  // Writing never reaches the lender.
  moved.own() += "x";
  EXPECT_EQ(lender, "game:/mods/a.rpf");
  EXPECT_EQ(moved.get(), "game:/mods/a.rpfx");
  auto replaced = Lent<std::string>::borrow(lender);
  replaced = std::string("other");
  EXPECT_FALSE(replaced.is_borrowed());
  EXPECT_EQ(lender, "game:/mods/a.rpf");
}

// A plan without desired files removes every deployed file, in key order, pointing at the entries
// of the journal it holds rather than copying them; its ops read, compare and encode as owned
// copies of them do.
TEST(BoxedTest, ARemovalPlanBorrowsTheJournalItHoldsAndEncodesAsCopiesDo) {
  const InstallContext ctx = context();
  const auto journal = test::held(journal_of_three());
  DeployPlan lent = build_op_list(*linux_fs(), ctx, test::files_of({}), journal, false).value();
  EXPECT_EQ(lent.journal, journal);
  ASSERT_EQ(lent.ops.size(), 3u);
  EXPECT_EQ(lent.unchanged, 0u);
  EXPECT_EQ(lent.install_id, ctx.install_id);
  EXPECT_EQ(lent.previous, journal->deploy_id);
  auto entry = journal->files.begin();
  for (const auto& op : lent.ops) {
    ASSERT_NE(entry, journal->files.end());
    EXPECT_EQ(op.key.get(), entry->first);  // in key order
    EXPECT_FALSE(op.new_file);
    EXPECT_EQ(op.reason, OpReason::Changed);
    EXPECT_TRUE(op.prev.is_borrowed() && op.key.is_borrowed() && op.target.is_borrowed()) << entry->first;
    EXPECT_EQ(&*op.prev, &entry->second) << entry->first;
    EXPECT_EQ(&op.key.get(), &entry->first) << entry->first;
    EXPECT_EQ(&op.target.get(), &entry->second.target) << entry->first;
    ++entry;
  }
  // Copies of borrowing ops hold their own values.
  const DeployOpList copied = lent.ops;
  for (const auto& op : copied)
    EXPECT_FALSE(op.prev.is_borrowed() || op.key.is_borrowed() || op.target.is_borrowed()) << op.key.get();
  EXPECT_EQ(copied, lent.ops);
  EXPECT_EQ(copied.front().target.get(), Path("/games/GTA VI/bin/x.dll"));

  // The pending deploys of both are the same bytes, head and all.
  auto pending_of = [&](DeployOpList ops) {
    PendingDeploy p;
    p.deploy_id = "d2";
    p.install_id = ctx.install_id;
    p.started_at = "2026-12-17T07:16:00+00:00";
    p.previous = *journal;
    p.ops = std::move(ops);
    for (const auto& op : p.ops) p.results.push_back(result_of(op.key.get()));
    p.completed = 2;
    p.results.resize(2);
    return p;
  };
  const PendingDeploy with_lent = pending_of(std::move(lent.ops));
  const PendingDeploy with_copies = pending_of(copied);
  EXPECT_TRUE(with_lent.ops.front().prev.is_borrowed());
  const std::string bytes = test::pending_text(with_copies).value();
  EXPECT_EQ(test::pending_text(with_lent).value(), bytes);
  std::string pieces;
  ASSERT_TRUE(encode_pending_deploy(with_lent, [&](std::string_view p) { pieces += p; }));
  EXPECT_EQ(pieces, bytes);
  EXPECT_EQ(decode_pending_deploy(bytes).value(), with_lent);
}

// The journal a plan's ops point into lives as long as the plan, however many others let go of it
// (the job's memo drops the one its preflight planned against when the apply takes the checked
// ops), and moving the plan moves nothing it points into. The run takes the ops out of the plan it
// keeps, beside the journal in force (that same journal borrowed, or another copy of it read
// anew), and making the new journal lets go of every borrow.
TEST(BoxedTest, BorrowedEntriesLiveAsLongAsThePlanAndAreLetGoWhenTheNewJournalIsMade) {
  const InstallContext ctx = context();
  const Journal expected_previous = journal_of_three();
  for (const bool previous_borrowed : {true, false}) {
    auto journal = test::held(journal_of_three());
    const std::weak_ptr<const Journal> watch = journal;
    DeployPlan plan = build_op_list(*linux_fs(), ctx, test::files_of({}), journal, false).value();
    journal.reset();
    ASSERT_FALSE(watch.expired()) << previous_borrowed;
    DeployPlan moved = std::move(plan);
    ASSERT_EQ(moved.journal, watch.lock());
    PendingDeploy pending;
    pending.deploy_id = "d2";
    pending.install_id = ctx.install_id;
    if (previous_borrowed) pending.previous = Lent<Journal>::borrow(*moved.journal);
    else pending.previous = Journal(*moved.journal);
    pending.ops = std::move(moved.ops);
    ASSERT_EQ(pending.ops.size(), 3u);
    for (const auto& op : pending.ops) {
      ASSERT_TRUE(op.prev.is_borrowed() && op.key.is_borrowed() && op.target.is_borrowed());
      EXPECT_EQ(&*op.prev, &moved.journal->files.at(op.key));
      EXPECT_EQ(&op.target.get(), &moved.journal->files.at(op.key).target);
      EXPECT_EQ(*op.prev, expected_previous.files.at(op.key)) << op.key.get();
    }
    for (const auto& op : pending.ops) pending.results.push_back(result_of(op.key.get()));
    pending.completed = pending.ops.size();

    Journal from_copy = journal_after_apply(ctx, pending);  // leaves the pending deploy as it is
    for (const auto& op : pending.ops) EXPECT_TRUE(op.prev.is_borrowed());
    EXPECT_EQ(pending.previous.get(), expected_previous);
    Journal taken = journal_after_apply(ctx, std::move(pending));
    // Each removal let go of its borrows before its entry went, and then went itself: none held a
    // generated file, and no result named a stale backup.
    EXPECT_TRUE(pending.ops.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(pending.results.empty());
    EXPECT_TRUE(taken.files.empty()) << previous_borrowed;
    EXPECT_TRUE(from_copy.files.empty()) << previous_borrowed;
    EXPECT_EQ(taken.created_dirs, from_copy.created_dirs);
    EXPECT_EQ(taken.deploy_id, std::optional<std::string>("d2"));
    EXPECT_EQ(*moved.journal, expected_previous) << previous_borrowed;  // nothing wrote through a borrow
    moved = DeployPlan{};
    EXPECT_TRUE(watch.expired()) << previous_borrowed;
  }
}

// A deploy run borrows the journal in force from its caller: the new journal it builds is the one
// an owned copy gives, for ops of every kind and for a run cut short, and the lender is left as it
// was for the caller to keep.
TEST(BoxedTest, APendingDeployOnABorrowedJournalBuildsTheJournalAnOwnedOneDoes) {
  const InstallContext ctx = context();
  const Journal lender = journal_of_three();
  DesiredFile changed = entry("mods/a.rpf", "o/c").to_desired();
  changed.size = 9;
  const DesiredFile added = entry("mods/new.rpf", "o/c").to_desired();
  auto ops = [&] {
    DeployOpList v;
    v.push_back(DeployOp{"game:/bin/x.dll", "/games/GTA VI/bin/x.dll", std::nullopt,
                         lender.files.at("game:/bin/x.dll"), OpReason::Changed, std::nullopt});
    v.push_back(DeployOp{"game:/mods/new.rpf", "/games/GTA VI/mods/new.rpf", added, std::nullopt, OpReason::Changed,
                         true});
    v.push_back(DeployOp{"game:/mods/a.rpf", "/games/GTA VI/mods/a.rpf", changed, lender.files.at("game:/mods/a.rpf"),
                         OpReason::Changed, std::nullopt});
    v.push_back(DeployOp{"game:/mods/b.rpf", "/games/GTA VI/mods/b.rpf", std::nullopt,
                         lender.files.at("game:/mods/b.rpf"), OpReason::Changed, std::nullopt});
    return v;
  };
  for (std::size_t completed : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
    auto pending_of = [&](Lent<Journal> previous) {
      PendingDeploy p;
      p.deploy_id = "d2";
      p.install_id = ctx.install_id;
      p.previous = std::move(previous);
      p.ops = ops();
      for (std::size_t i = 0; i < completed; ++i) {
        p.results.push_back(result_of(p.ops[i].key.get()));
        if (p.ops[i].new_file) p.results.back().method = DeployMethod::Hardlink;
      }
      p.completed = completed;
      p.new_dirs = {"/games/GTA VI/mods/made"};
      return p;
    };
    PendingDeploy borrowing = pending_of(Lent<Journal>::borrow(lender));
    PendingDeploy owning = pending_of(Journal(lender));
    ASSERT_TRUE(borrowing.previous.is_borrowed());
    EXPECT_EQ(test::pending_text(borrowing).value(), test::pending_text(owning).value()) << completed;
    Journal from_borrowed = journal_after_apply(ctx, std::move(borrowing));
    Journal from_owned = journal_after_apply(ctx, std::move(owning));
    from_borrowed.updated_at = from_owned.updated_at;  // both are the time of building
    EXPECT_EQ(from_borrowed, from_owned) << completed;
    EXPECT_EQ(from_borrowed.files.size(), 3 - (completed >= 1) + (completed >= 2) - (completed >= 4)) << completed;
    EXPECT_EQ(lender, journal_of_three()) << completed;
  }
}

// A deploy plan's new files are taken out of the list given to the planner: each op holds the very
// record it was given (nothing borrowed, copied or moved, no list kept beside the ops), and making the new journal takes each file
// out of its op in turn, so that the ops and the new journal are never both whole.
TEST(BoxedTest, ADeployPlanHoldsEachNewFileOnceAndTheNewJournalTakesIt) {
  const InstallContext ctx = context();
  const Journal journal = journal_of_three();  // a.rpf stays the same, b.rpf changes, x.dll goes
  auto wanted = [](const std::string& rel, const std::string& mod, std::uint64_t size = 7) {
    DesiredFile d;
    d.root = "game";
    d.rel = rel;
    d.source = "/staging/mods/" + mod + "/1/" + rel;
    d.size = size;
    d.mod_ref = mod;
    d.version_id = "v1";
    return d;
  };
  const std::vector<DesiredFile> list{wanted("mods/new.rpf", "o/c"), wanted("mods/a.rpf", "o/a"),
                                      wanted("mods/b.rpf", "o/b", 8)};
  auto boxes = test::files_of(list);
  std::vector<const DesiredFile*> records;
  for (const auto& b : boxes) records.push_back(&*std::as_const(b));
  DeployPlan plan = build_op_list(*linux_fs(), ctx, std::move(boxes), test::held(journal), false).value();
  ASSERT_EQ(plan.ops.size(), 3u);  // x.dll removed, new.rpf added, b.rpf replaced
  EXPECT_EQ(plan.unchanged, 1u);
  // The replaced file's previous entry is the plan's journal's, not a copy.
  ASSERT_TRUE(plan.ops[2].prev.is_borrowed());
  EXPECT_EQ(&*std::as_const(plan.ops[2].prev), &plan.journal->files.at("game:/mods/b.rpf"));
  std::size_t held = 0;
  for (const auto& op : plan.ops) {
    if (!op.new_file) continue;
    EXPECT_FALSE(op.new_file.is_borrowed()) << op.key.get();
    ++held;
  }
  EXPECT_EQ(held, 2u);
  // The very records given: neither copied nor moved.
  EXPECT_EQ(&*std::as_const(plan.ops[1].new_file), records[0]);
  EXPECT_EQ(&*std::as_const(plan.ops[2].new_file), records[2]);
  EXPECT_EQ(*plan.ops[1].new_file, list[0]);
  EXPECT_EQ(*plan.ops[2].new_file, list[2]);

  // Moved as a run moves it, then taken apart into the new journal.
  DeployPlan moved = std::move(plan);
  PendingDeploy pending;
  pending.deploy_id = "d2";
  pending.install_id = ctx.install_id;
  pending.previous = journal;
  pending.ops = std::move(moved.ops);
  for (const auto& op : pending.ops) pending.results.push_back(result_of(op.key.get()));
  pending.completed = pending.ops.size();
  PendingDeploy with_copies = pending;
  EXPECT_EQ(test::pending_text(pending).value(), test::pending_text(with_copies).value());
  Journal taken = journal_after_apply(ctx, std::move(pending));
  EXPECT_EQ(taken.files, journal_after_apply(ctx, with_copies).files);
  ASSERT_EQ(taken.files.count("game:/mods/new.rpf"), 1u);
  EXPECT_EQ(taken.files.at("game:/mods/new.rpf").source, Path("/staging/mods/o/c/1/mods/new.rpf"));
  EXPECT_TRUE(pending.ops.empty());  // NOLINT(bugprone-use-after-move): every file was taken with its op
  // The copy of the pending deploy still holds its files.
  EXPECT_EQ(*with_copies.ops[1].new_file, list[0]);
}

// Taking the new journal out of a pending deploy lets go of each op and result as its entry is
// made; what the end of the deploy reads stays, in order: the ops that hold a generated file, whole,
// and the results that name stale backups, then any ops and results beyond the paired ones. The
// journal is the one the pending deploy gives when it is left as it is.
TEST(BoxedTest, TakingTheNewJournalKeepsOnlyTheGeneratedOpsAndTheStaleBackupsInOrder) {
  const InstallContext ctx = context();
  const Journal lender = journal_of_three();
  DesiredFile generated = entry("quorvel/session/native-plugins.json", "").to_desired();
  generated.mod_ref = "";
  generated.version_id = "";
  generated.method = DeployMethod::Copy;
  generated.generated = GeneratedFile{std::string(kNativeRegistryKey), {'{', '}'}};
  const DesiredFile added = entry("mods/new.rpf", "o/c").to_desired();
  DesiredFile changed = entry("mods/a.rpf", "o/c").to_desired();
  changed.size = 9;
  auto op = [&](const std::string& key, const std::string& rel, std::optional<DesiredFile> file,
                std::optional<DeployedFile> prev) {
    return DeployOp{key, "/games/GTA VI/" + rel, std::move(file), std::move(prev), OpReason::Changed, std::nullopt};
  };
  auto stale = [](const std::string& key, const std::string& backup) {
    OpResult r = result_of(key);
    r.method = DeployMethod::Hardlink;
    r.stale_backups.push_back(backup);
    return r;
  };
  struct Case {
    const char* name;
    DeployOpList ops;
    OpResultList results;
    std::vector<std::string> kept_ops;      // keys, in order
    std::vector<std::string> kept_results;  // keys, in order
  };
  std::vector<Case> cases;
  cases.push_back({"removal, new, generated, replaced with a stale backup",
                   {op("game:/bin/x.dll", "bin/x.dll", std::nullopt, lender.files.at("game:/bin/x.dll")),
                    op("game:/mods/new.rpf", "mods/new.rpf", added, std::nullopt),
                    op("game:/quorvel/session/native-plugins.json", "quorvel/session/native-plugins.json", generated,
                       std::nullopt),
                    op("game:/mods/a.rpf", "mods/a.rpf", changed, lender.files.at("game:/mods/a.rpf"))},
                   {result_of("game:/bin/x.dll"), stale("game:/mods/new.rpf", "/staging/backups/d1/game/mods/new.rpf"),
                    result_of("game:/quorvel/session/native-plugins.json"),
                    stale("game:/mods/a.rpf", "/staging/backups/d1/game/mods/a.rpf")},
                   {"game:/quorvel/session/native-plugins.json"},
                   {"game:/mods/new.rpf", "game:/mods/a.rpf"}});
  cases.push_back({"cut short: the ops not applied follow the kept one",
                   {op("game:/quorvel/session/native-plugins.json", "quorvel/session/native-plugins.json", generated,
                       std::nullopt),
                    op("game:/mods/new.rpf", "mods/new.rpf", added, std::nullopt),
                    op("game:/mods/a.rpf", "mods/a.rpf", changed, lender.files.at("game:/mods/a.rpf"))},
                   {result_of("game:/quorvel/session/native-plugins.json")},
                   {"game:/quorvel/session/native-plugins.json", "game:/mods/new.rpf", "game:/mods/a.rpf"},
                   {}});
  for (auto& c : cases) {
    PendingDeploy pending;
    pending.deploy_id = "d1";
    pending.install_id = ctx.install_id;
    pending.previous = Journal(lender);
    pending.ops = std::move(c.ops);
    for (auto& r : c.results) r.method = r.method.value_or(DeployMethod::Hardlink);
    pending.results = std::move(c.results);
    pending.completed = pending.results.size();
    const PendingDeploy whole = pending;
    Journal left = journal_after_apply(ctx, whole);
    Journal taken = journal_after_apply(ctx, std::move(pending));
    left.updated_at = taken.updated_at;
    EXPECT_EQ(taken, left) << c.name;
    std::vector<std::string> ops, results;
    for (const auto& o : pending.ops) ops.push_back(o.key.get());  // NOLINT(bugprone-use-after-move)
    for (const auto& r : pending.results) results.push_back(r.key);
    EXPECT_EQ(ops, c.kept_ops) << c.name;
    EXPECT_EQ(results, c.kept_results) << c.name;
    // The generated op keeps its file whole, for the clean-up; the ops not applied keep theirs.
    for (const auto& o : pending.ops) EXPECT_TRUE(o.new_file.has_value()) << c.name << ": " << o.key.get();
    ASSERT_FALSE(pending.ops.empty()) << c.name;
    EXPECT_EQ(*pending.ops.front().new_file, generated) << c.name;
    for (const auto& r : pending.results) EXPECT_EQ(r.stale_backups.size(), 1u) << c.name << ": " << r.key;
  }
}

}  // namespace
}  // namespace qv::deploy
