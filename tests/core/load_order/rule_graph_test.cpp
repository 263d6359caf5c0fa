#include <gtest/gtest.h>

#include "qv/core/load_order/rule_graph.hpp"
#include "../../support/ref_parts.hpp"

namespace qv::core {
namespace {

using qv::testing::r;

// Nodes aa/aa, bb/bb, cc/cc, dd/dd numbered 0 to 3.
NodeKeys four_nodes() { return {{r("aa/aa"), 0}, {r("bb/bb"), 1}, {r("cc/cc"), 2}, {r("dd/dd"), 3}}; }

std::set<std::size_t> cyclic_set(const RuleCycles& c) { return {c.cyclic_components.begin(), c.cyclic_components.end()}; }

TEST(RuleGraph, NoRulesGivesNoCycle) {
  auto cycles = find_rule_cycles(4, build_rule_graph(4, four_nodes(), {}, accept_every_rule));
  EXPECT_TRUE(cycles.cyclic_components.empty());
  std::set<std::size_t> distinct(cycles.component_of.begin(), cycles.component_of.end());
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(RuleGraph, LoopIsOneCyclicComponentAndItsExitIsNot) {
  auto keys = four_nodes();
  std::vector<RuleEnds> rules = {{r("aa/aa"), r("bb/bb")}, {r("bb/bb"), r("cc/cc")}, {r("cc/cc"), r("aa/aa")},
                                 {r("cc/cc"), r("dd/dd")}, {r("zz/zz"), r("aa/aa")}, {r("dd/dd"), r("dd/dd")}};
  auto graph = build_rule_graph(4, keys, rules, accept_every_rule);
  EXPECT_EQ(graph[0], (std::vector<RuleEdge>{{1, 0}}));
  EXPECT_EQ(graph[2], (std::vector<RuleEdge>{{0, 2}, {3, 3}}));
  EXPECT_EQ(graph[3], (std::vector<RuleEdge>{{3, 5}}));  // a self-edge, never a cycle by itself
  auto cycles = find_rule_cycles(4, graph);
  ASSERT_EQ(cycles.cyclic_components.size(), 1u);
  auto cyclic = cyclic_set(cycles);
  for (std::size_t k : {0, 1, 2}) EXPECT_TRUE(rule_within_cycle(keys, cycles.component_of, cyclic, rules[k])) << k;
  EXPECT_FALSE(rule_within_cycle(keys, cycles.component_of, cyclic, rules[3]));
  EXPECT_FALSE(rule_within_cycle(keys, cycles.component_of, cyclic, rules[5]));
  // D completes first, then the loop.
  EXPECT_EQ(cycles.component_of[3], 0u);
  EXPECT_EQ(cycles.cyclic_components, std::vector<std::size_t>{1});

  auto second = find_rule_cycles(4, build_rule_graph(4, keys, rules, rule_not_excluded({0, 1, 2})));
  EXPECT_TRUE(second.cyclic_components.empty());
}

TEST(RuleGraph, TwoWayRulesFormACycle) {
  NodeKeys keys = {{r("aa/aa"), 0}, {r("bb/bb"), 1}};
  std::vector<RuleEnds> rules = {{r("aa/aa"), r("bb/bb")}, {r("bb/bb"), r("aa/aa")}};
  auto cycles = find_rule_cycles(2, build_rule_graph(2, keys, rules, accept_every_rule));
  EXPECT_EQ(cycles.cyclic_components, std::vector<std::size_t>{0});
  EXPECT_TRUE(rule_within_cycle(keys, cycles.component_of, cyclic_set(cycles), rules[1]));
}

// The components come in reverse topological order: what a component points at comes before it,
// roots taken in ascending order; the automatic sort relies on exactly this order.
TEST(RuleGraph, ComponentsComeAfterEverythingTheyPointAt) {
  using Adjacency = std::vector<std::vector<std::size_t>>;
  using Components = std::vector<std::vector<std::size_t>>;
  const std::vector<std::pair<Adjacency, Components>> cases = {
      {{}, {}},
      {{{1}, {2}, {}}, {{2}, {1}, {0}}},
      {{{1}, {0}, {0}}, {{0, 1}, {2}}},
      {{{}, {}, {}, {3}}, {{0}, {1}, {2}, {3}}},
      {{{2}, {0}, {1}, {}}, {{0, 1, 2}, {3}}},
      {{{3}, {3}, {0, 1}, {}}, {{3}, {0}, {1}, {2}}},
      {{{1, 1}, {0, 2}, {}}, {{2}, {0, 1}}},
  };
  for (const auto& [adjacency, components] : cases) {
    EXPECT_EQ(strongly_connected_components(adjacency, adjacency.size()), components) << adjacency.size() << " nodes";
  }
}

TEST(RuleGraph, LongChainDoesNotOverflowTheStack) {
  const std::size_t n = 200000;
  std::vector<std::vector<std::size_t>> adjacency(n);
  for (std::size_t i = 0; i + 1 < n; ++i) adjacency[i].push_back(i + 1);
  adjacency[n - 1].push_back(0);
  auto components = strongly_connected_components(adjacency, n);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].size(), n);
}

}  // namespace
}  // namespace qv::core
