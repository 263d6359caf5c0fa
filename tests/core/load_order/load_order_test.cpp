#include <gtest/gtest.h>

#include "deploy_fixture.hpp"
#include "qv/core/load_order/load_order.hpp"

namespace qv::core::test {
namespace {

std::vector<std::string> order_of(const LoadOrder& order) {
  std::vector<std::string> out;
  for (const auto& e : order.entries) out.push_back(fmt::format("{}:{}", e.position, e.ref));
  return out;
}

class LoadOrderTest : public DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    add_version("acme/first", "v-1", {{"data/shared.rpf", "1"}});
    add_version("acme/second", "v-2", {{"data/Shared.RPF", "2"}});
    add_version("acme/third", "v-3", {{"data/third.rpf", "3"}});
    use_entries({entry("acme/first", "v-1"), entry("acme/second", "v-2"), entry("acme/third", "v-3")});
  }
  StoredProfile stored() { return repo->get_profile("p1").value().value(); }
};

TEST_F(LoadOrderTest, ReadsTheOrderWithConflictCountsAndWritesNothing) {
  auto order = get_load_order(deploy_ports(), "i1", std::nullopt);
  ASSERT_TRUE(order) << order.error().message();
  EXPECT_EQ(order->profile_id, "p1");
  EXPECT_EQ(order_of(*order), (std::vector<std::string>{"1:acme/first", "2:acme/second", "3:acme/third"}));
  const auto& first = order->entries[0];
  EXPECT_EQ(first.name, "acme/first name");
  EXPECT_EQ(first.version, "1.0.0");
  EXPECT_EQ(first.conflicts_won, 0u);
  EXPECT_EQ(first.conflicts_lost, 1u);
  EXPECT_EQ(order->entries[1].conflicts_won, 1u);
  EXPECT_EQ(order->entries[1].conflicts_lost, 0u);
  EXPECT_TRUE(events->events.empty());

  auto other = get_load_order(deploy_ports(), "i1", std::string("p-none"));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is<error_kind::NotFound>());
}

TEST_F(LoadOrderTest, MovesEntriesAndTheConflictCountsFollow) {
  auto moved = move_load_order_entry(deploy_ports(), "i1", ref("acme/first"), 99);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(order_of(*moved), (std::vector<std::string>{"1:acme/second", "2:acme/third", "3:acme/first"}));
  EXPECT_EQ(moved->entries[2].conflicts_won, 1u);
  EXPECT_EQ(moved->entries[0].conflicts_lost, 1u);
  EXPECT_EQ(stored().entries[2].mod_ref, ref("acme/first"));
  EXPECT_EQ(stored().updated_at, clock->time);
  EXPECT_EQ(events->events.back(), CoreEvent(LibraryChanged{"i1", "p1"}));

  auto front = move_load_order_entry(deploy_ports(), "i1", ref("acme/first"), 0);
  ASSERT_TRUE(front);
  EXPECT_EQ(order_of(*front), (std::vector<std::string>{"1:acme/first", "2:acme/second", "3:acme/third"}));

  auto missing = move_load_order_entry(deploy_ports(), "i1", ref("acme/nobody"), 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::not_found("Mod in profile", "acme/nobody"));
}

TEST_F(LoadOrderTest, ALockedEntryDoesNotMoveAndNothingIsWritten) {
  ASSERT_TRUE(set_load_order_locked(deploy_ports(), "i1", ref("acme/second"), true));
  const auto before = stored();
  const auto events_before = events->events.size();
  clock->time = time_at(15);
  auto refused = move_load_order_entry(deploy_ports(), "i1", ref("acme/second"), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::conflict("acme/second is locked in place. Unlock it to move it."));
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(events->events.size(), events_before);

  // Moving another entry past it shifts the locked one.
  auto moved = move_load_order_entry(deploy_ports(), "i1", ref("acme/third"), 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(order_of(*moved), (std::vector<std::string>{"1:acme/third", "2:acme/first", "3:acme/second"}));
  EXPECT_TRUE(moved->entries[2].locked);
}

TEST_F(LoadOrderTest, TheAutomaticSortSavesOnlyAChangedOrder) {
  auto sorted = auto_sort_load_order(deploy_ports(), "i1");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(order_of(*sorted), (std::vector<std::string>{"1:acme/first", "2:acme/second", "3:acme/third"}));
  EXPECT_TRUE(events->events.empty());
  EXPECT_EQ(stored().updated_at, active.updated_at);

  manifest::Manifest needs = package_manifest("acme/needs", "1.0.0");
  needs.dependencies.push_back(requires_mod("acme/third"));
  add_version("acme/needs", "v-n", "1.0.0", {{"data/n.rpf", "n"}}, needs);
  use_entries({entry("acme/needs", "v-n"), entry("acme/first", "v-1"), entry("acme/third", "v-3")});
  auto before = get_load_order(deploy_ports(), "i1", std::nullopt);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->issues.size(), 1u);
  EXPECT_EQ(before->issues[0].message, "acme/needs should load after acme/third (acme/needs depends on it).");

  auto resorted = auto_sort_load_order(deploy_ports(), "i1");
  ASSERT_TRUE(resorted);
  EXPECT_EQ(order_of(*resorted), (std::vector<std::string>{"1:acme/first", "2:acme/third", "3:acme/needs"}));
  EXPECT_TRUE(resorted->issues.empty());
  EXPECT_EQ(stored().entries[2].mod_ref, ref("acme/needs"));
  EXPECT_EQ(events->events.size(), 1u);
}

TEST_F(LoadOrderTest, HintsThatContradictGiveOneErrorNamingBothMods) {
  manifest::Manifest a = package_manifest("acme/aa", "1.0.0");
  a.load_order.after = {manifest::DependencyId::of_mod(ref("acme/bb"))};
  manifest::Manifest b = package_manifest("acme/bb", "1.0.0");
  b.load_order.after = {manifest::DependencyId::of_mod(ref("acme/aa"))};
  add_version("acme/aa", "v-a", "1.0.0", {}, a);
  add_version("acme/bb", "v-b", "1.0.0", {}, b);
  use_entries({entry("acme/bb", "v-b"), entry("acme/aa", "v-a")});
  auto order = get_load_order(deploy_ports(), "i1", std::nullopt);
  ASSERT_TRUE(order);
  ASSERT_EQ(order->issues.size(), 1u);
  EXPECT_EQ(order->issues[0].severity, LoadOrderIssueSeverity::Error);
  EXPECT_EQ(order->issues[0].refs, (std::vector<RefParts>{ref("acme/aa"), ref("acme/bb")}));
}

}  // namespace
}  // namespace qv::core::test
