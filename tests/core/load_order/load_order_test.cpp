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

// The won and lost conflicts of each entry that has any, as the load order reports them.
std::vector<std::string> conflicts_of(const LoadOrder& order) {
  std::vector<std::string> out;
  for (const auto& e : order.entries) {
    if (e.conflicts_won + e.conflicts_lost != 0) out.push_back(fmt::format("{} +{} -{}", e.ref, e.conflicts_won, e.conflicts_lost));
  }
  return out;
}

// Calls keep what they work out of each version between them: every change of the library shows
// in the next answer all the same (options chosen, a version written again, a mod switched off).
TEST_F(LoadOrderTest, TheNextAnswerFollowsEachChangeOfTheLibrary) {
  // acme/choosy puts its "one" folder or its "two" folder into the game's "Data/".
  add_version("acme/choosy", "v-4", "1.0.0", {{"one/third.rpf", "1"}, {"two/other.rpf", "2"}},
              package_manifest("acme/choosy", "1.0.0", "asset-pack",
                               R"([],"options":[{"type":"choice","id":"c","label":"C","default":"one","choices":[)"
                               R"({"value":"one","label":"1","install":[{"from":"one/","to":"game:/Data/"}]},)"
                               R"({"value":"two","label":"2","install":[{"from":"two/","to":"game:/Data/"}]}]}])"));
  std::vector<ProfileEntry> entries{entry("acme/first", "v-1"), entry("acme/second", "v-2"), entry("acme/third", "v-3"),
                                    entry("acme/choosy", "v-4")};
  use_entries(entries);
  const auto order = [&] {
    auto got = get_load_order(deploy_ports(), "i1", std::nullopt);
    EXPECT_TRUE(got) << got.error().message();
    return got ? conflicts_of(*got) : std::vector<std::string>{};
  };
  const auto planned = [&] {
    auto p = plan();
    EXPECT_TRUE(p) << p.error().message();
    std::vector<std::string> out;
    if (!p) return out;
    for (const auto& [target, file] : p->files()) {
      out.push_back(fmt::format("{} {}", target.path, file_origin_text(planned_file_origin(file))));
    }
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"acme/first +0 -1", "acme/second +1 -0", "acme/third +0 -1",
                                               "acme/choosy +1 -0"}));
  EXPECT_EQ(order(), (std::vector<std::string>{"acme/first +0 -1", "acme/second +1 -0", "acme/third +0 -1",
                                               "acme/choosy +1 -0"}));
  EXPECT_EQ(planned(), (std::vector<std::string>{"Data/shared.rpf acme/second@v-2:data/Shared.RPF",
                                                 "Data/third.rpf acme/choosy@v-4:one/third.rpf"}));

  // The other choice: acme/choosy no longer takes acme/third's file.
  entries[3].options = {{"c", std::string("two")}};
  use_entries(entries);
  EXPECT_EQ(order(), (std::vector<std::string>{"acme/first +0 -1", "acme/second +1 -0"}));
  EXPECT_EQ(planned(), (std::vector<std::string>{"Data/other.rpf acme/choosy@v-4:two/other.rpf",
                                                 "Data/shared.rpf acme/second@v-2:data/Shared.RPF",
                                                 "Data/third.rpf acme/third@v-3:data/third.rpf"}));

  // acme/third's version written again with other files: now the two meet at "Data/other.rpf".
  add_version("acme/third", "v-3", {{"data/OTHER.rpf", "3"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"acme/first +0 -1", "acme/second +1 -0", "acme/third +0 -1",
                                               "acme/choosy +1 -0"}));
  EXPECT_EQ(planned(), (std::vector<std::string>{"Data/OTHER.rpf acme/choosy@v-4:two/other.rpf",
                                                 "Data/shared.rpf acme/second@v-2:data/Shared.RPF"}));

  // acme/first switched off: acme/second has its file to itself.
  entries[0].enabled = false;
  use_entries(entries);
  EXPECT_EQ(order(), (std::vector<std::string>{"acme/third +0 -1", "acme/choosy +1 -0"}));
}

}  // namespace
}  // namespace qv::core::test
