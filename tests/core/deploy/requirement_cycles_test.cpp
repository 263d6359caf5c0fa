#include "../../support/ref_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core/deploy/requirement_cycles.hpp"

namespace qv::core {
namespace {

using qv::testing::r;

// "a/x:b/y,c/z;b/y:a/x" — each mod with the mods it requires.
RequirementGraph graph_of(std::string_view text) {
  RequirementGraph graph;
  while (!text.empty()) {
    auto end = text.find(';');
    auto node = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    auto colon = node.find(':');
    auto& targets = graph[r(node.substr(0, colon))];
    auto rest = colon == std::string_view::npos ? std::string_view{} : node.substr(colon + 1);
    while (!rest.empty()) {
      auto comma = rest.find(',');
      targets.insert(r(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  return graph;
}

std::vector<std::string> cycle_texts(const RequirementGraph& graph) {
  std::vector<std::string> texts;
  for (const auto& cycle : find_requirement_cycles(graph)) texts.push_back(format_dependency_edges(cycle));
  return texts;
}

TEST(RequirementCycles, OneShortestCyclePerGroupFromItsSmallestMod) {
  struct Case {
    const char* graph;
    std::vector<std::string> cycles;
  };
  const std::vector<Case> cases{
      {"", {}},
      {"bb/yy:aa/xx;aa/xx:bb/yy", {"aa/xx → bb/yy → aa/xx"}},
      {"cc/zz:cc/zz", {"cc/zz → cc/zz"}},
      {"cc/zz", {}},
      {"aa/xx:zz/out;zz/in:aa/xx", {}},  // zz/out is no key: no edge
      {"aa/aa:bb/bb,cc/cc;bb/bb:cc/cc;cc/cc:aa/aa", {"aa/aa → cc/cc → aa/aa"}},
      {"dd/dd:ee/ee;ee/ee:dd/dd;aa/aa:bb/bb;bb/bb:aa/aa;cc/cc:cc/cc",
       {"aa/aa → bb/bb → aa/aa", "cc/cc → cc/cc", "dd/dd → ee/ee → dd/dd"}},
      {"aa/aa:bb/bb;bb/bb:cc/cc;cc/cc:dd/dd;dd/dd:aa/aa", {"aa/aa → bb/bb → cc/cc → dd/dd → aa/aa"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cycle_texts(graph_of(c.graph)), c.cycles) << c.graph;
}

TEST(RequirementCycles, ALongChainIsSearchedWithoutRecursion) {
  RequirementGraph graph;
  const int n = 100'000;
  auto name = [](int i) { return manifest::RefParts{"m" + std::to_string(1'000'000 + i), "mod"}; };
  for (int i = 0; i < n; ++i) graph[name(i)].insert(name((i + 1) % n));
  auto cycles = find_requirement_cycles(graph);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), static_cast<std::size_t>(n));
  EXPECT_EQ(cycles[0].front(), name(0));
}

TEST(FormatDependencyEdges, ClosesTheLoopWithTheFirstMod) {
  EXPECT_EQ(format_dependency_edges({r("a1/x1"), r("b1/y1")}), "a1/x1 \u2192 b1/y1 \u2192 a1/x1");
  EXPECT_EQ(format_dependency_edges({r("c1/z1")}), "c1/z1 \u2192 c1/z1");
  EXPECT_EQ(format_dependency_edges({}), "");
}

}  // namespace
}  // namespace qv::core
