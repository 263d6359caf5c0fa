// The demo's load order: moves around locked entries, locks, the automatic sort, conflicts, and
// deploy, verify and restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoOperationsTest;
using testing::LibraryChanged;

std::vector<std::string> load_order_refs(const backend::LoadOrder& order) {
  std::vector<std::string> out;
  for (const auto& entry : order.entries) out.push_back(entry.ref);
  return out;
}

TEST_F(DemoOperationsTest, MovesKeepLockedEntriesInTheirSlots) {
  const auto r = library_refs(4);
  const std::string &A = r[0], &B = r[1], &C = r[2], &D = r[3];
  struct Case {
    const char* what;
    std::vector<bool> locks;
    std::string moved;
    std::uint32_t position;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases{
      {"onto the free slot after a locked first", {true, false, false, false}, D, 1, {A, D, B, C}},
      {"to the end", {true, false, false, false}, B, 4, {A, C, D, B}},
      {"past the end", {true, false, false, false}, B, 99, {A, C, D, B}},
      {"past the end with the last slot locked", {false, false, false, true}, A, 99, {B, C, A, D}},
      {"onto a locked last slot", {false, false, true}, A, 3, {B, A, C}},
      {"to its own place", {false, false, false, false}, C, 3, {A, B, C, D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> entries(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(c.locks.size()));
    set_active_entries(entries, c.locks);
    change_state([](DemoState& state) { state.active_profile().updated_at = "2025-01-01T00:00:00Z"; });
    const auto events = log->count<LibraryChanged>();
    auto moved = run(demo.load_order_move(c.moved, c.position));
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(load_order_refs(*moved), c.order);
    EXPECT_EQ(active_order(), c.order);
    EXPECT_EQ(log->count<LibraryChanged>(), events + 1);
    EXPECT_EQ(log->all<LibraryChanged>().back().refs, std::vector<std::string>{c.moved});
    change_state([](DemoState& state) { EXPECT_NE(state.active_profile().updated_at, "2025-01-01T00:00:00Z"); });
  }
  set_active_entries({A, B}, {true, false});
  EXPECT_EQ(run(demo.load_order_move(A, 2)).error().message, "This mod's position is locked. Unlock it first.");
  EXPECT_EQ(run(demo.load_order_move(B, 0)).error().message, "Positions start at 1.");
  EXPECT_EQ(run(demo.load_order_move(C, 1)).error().message, "That mod isn't in this profile.");
}

TEST_F(DemoOperationsTest, LockingChangesOnlyTheFlag) {
  const auto r = library_refs(3);
  set_active_entries({r[0], r[1]});
  const auto events = log->count<LibraryChanged>();
  auto order = run(demo.load_order_set_locked(r[1], true)).value();
  EXPECT_EQ(load_order_refs(order), (std::vector<std::string>{r[0], r[1]}));
  EXPECT_TRUE(order.entries[1].locked);
  EXPECT_EQ(log->count<LibraryChanged>(), events);
  auto outside = run(demo.load_order_set_locked(r[2], true));
  EXPECT_EQ(outside.error().code, ErrorCode::NotFound);
  EXPECT_EQ(outside.error().message, "That mod isn't in this profile.");
}

TEST_F(DemoOperationsTest, AutoSortPutsRequirementsFirstAndKeepsCyclesInOrder) {
  const auto r = library_refs(4);
  auto requires_mod = [&](const std::string& mod, std::vector<std::string> deps) {
    change_state([&](DemoState& state) {
      auto& list = state.find_library_mod(mod)->dependencies;
      list.clear();
      for (auto& dep : deps) list.push_back({std::move(dep), "*", backend::DependencyRelation::Required});
    });
  };
  change_state([](DemoState& state) {
    for (auto& mod : state.library) mod.dependencies.clear();
  });
  // The first requires the second.
  requires_mod(r[0], {r[1]});
  set_active_entries({r[0], r[1]});
  EXPECT_EQ(load_order_refs(run(demo.load_order_auto_sort()).value()), (std::vector<std::string>{r[1], r[0]}));

  // A cycle keeps its order after the others.
  requires_mod(r[0], {r[1]});
  requires_mod(r[1], {r[0]});
  set_active_entries({r[0], r[1], r[2]});
  EXPECT_EQ(load_order_refs(run(demo.load_order_auto_sort()).value()), (std::vector<std::string>{r[2], r[0], r[1]}));

  // Everything locked: nothing moves, but the profile is stamped and the library hears of it.
  requires_mod(r[1], {});
  set_active_entries({r[0], r[1]}, {true, true});
  change_state([](DemoState& state) { state.active_profile().updated_at = "2025-01-01T00:00:00Z"; });
  const auto events = log->count<LibraryChanged>();
  EXPECT_EQ(load_order_refs(run(demo.load_order_auto_sort()).value()), (std::vector<std::string>{r[0], r[1]}));
  change_state([](DemoState& state) { EXPECT_NE(state.active_profile().updated_at, "2025-01-01T00:00:00Z"); });
  EXPECT_EQ(log->count<LibraryChanged>(), events + 1);
  EXPECT_TRUE(log->all<LibraryChanged>().back().refs.empty());
}

TEST_F(DemoOperationsTest, LoadOrderAndConflictsOfAnyProfile) {
  const auto r = library_refs(3);
  change_state([&](DemoState& state) {
    for (const auto& ref : r) state.find_library_mod(ref)->files = {"mods:/shared.rpf", "mods:/" + ref};
    auto& entries = state.active_profile().entries;
    entries = {{r[0], {}, true, false}, {r[1], {}, false, false}, {r[2], {}, true, false}};
  });
  auto conflicts = run(demo.conflicts_get(std::nullopt)).value();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].target, "mods:/shared.rpf");
  EXPECT_EQ(conflicts[0].winner, r[2]);
  EXPECT_EQ(conflicts[0].losers, std::vector<std::string>{r[0]});
  auto story = run(demo.load_order_get("prof_story")).value();
  EXPECT_EQ(story.profile_id, "prof_story");
  change_state([](DemoState& state) { EXPECT_EQ(state.active_profile_id, "prof_default"); });
  EXPECT_EQ(run(demo.load_order_get("prof_none")).error().message, "Profile not found.");
  EXPECT_EQ(run(demo.conflicts_get("prof_none")).error().message, "Profile not found.");
}

TEST_F(DemoOperationsTest, DeployVerifyAndRestoreOfTheVanillaGame) {
  go_offline();
  auto deploy = run(demo.deploy_run());
  ASSERT_TRUE(deploy) << deploy.error().message;
  ASSERT_TRUE(log->wait_finished(deploy->job_id)->ok);
  EXPECT_TRUE(run(demo.deploy_preview())->up_to_date);
  EXPECT_TRUE(run(demo.deploy_verify())->ok);

  // Restoring needs no account.
  sign({backend::AuthSignedOut{}});
  EXPECT_EQ(run(demo.deploy_run()).error().code, ErrorCode::NotSignedIn);
  auto restore = run(demo.restore_vanilla());
  ASSERT_TRUE(restore) << restore.error().message;
  ASSERT_TRUE(log->wait_finished(restore->job_id)->ok);
  change_state([](DemoState& state) { EXPECT_TRUE(state.deployed.entries.empty()); });
  auto empty_restore = run(demo.restore_vanilla());
  ASSERT_TRUE(empty_restore);
  EXPECT_TRUE(log->wait_finished(empty_restore->job_id)->ok);
  go_offline();
  EXPECT_TRUE(run(demo.deploy_verify())->ok);

  change_state([](DemoState& state) { state.game_running = true; });
  EXPECT_EQ(run(demo.deploy_run()).error().code, ErrorCode::GameRunning);
  EXPECT_EQ(run(demo.restore_vanilla()).error().code, ErrorCode::GameRunning);
  change_state([](DemoState& state) { state.installs.clear(); });
  EXPECT_EQ(run(demo.deploy_preview()).error().code, ErrorCode::GameNotFound);
  EXPECT_EQ(run(demo.deploy_verify()).error().code, ErrorCode::GameNotFound);
}

}  // namespace
}  // namespace qv::demo
