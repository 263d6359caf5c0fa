// Contradicting load-order rules: dependency loops dropped quietly, hint loops reported and ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qv/core/load_order/load_order_contradictions.hpp"
#include "../../support/ref_parts.hpp"

namespace qv::core {
namespace {

using qv::testing::r;

LoadOrderRule rule(const char* earlier, const char* later, RuleSourceKind kind, const char* by) {
  return {r(earlier), r(later), {kind, r(by)}};
}
LoadOrderRule after(const char* earlier, const char* by) { return rule(earlier, by, RuleSourceKind::AfterHint, by); }
LoadOrderRule before(const char* by, const char* later) { return rule(by, later, RuleSourceKind::BeforeHint, by); }
LoadOrderRule requires_(const char* provider, const char* by) {
  return rule(provider, by, RuleSourceKind::Dependency, by);
}

// Rules in rule order, as the rule collection lists them.
std::vector<LoadOrderRule> sorted(std::vector<LoadOrderRule> rules) {
  std::sort(rules.begin(), rules.end());
  return rules;
}

std::vector<manifest::RefParts> items(std::initializer_list<const char*> refs) {
  std::vector<manifest::RefParts> out;
  for (const char* ref : refs) out.push_back(r(ref));
  return out;
}

TEST(LoadOrderContradictions, TwoHintsAgainstEachOtherAreReportedAndIgnored) {
  const auto mods = items({"bb/bee", "aa/ant"});
  const auto rules = sorted({after("bb/bee", "aa/ant"), after("aa/ant", "bb/bee")});
  const auto resolved = resolve_rule_contradictions(mods, rules);
  ASSERT_EQ(resolved.issues.size(), 1u);
  EXPECT_EQ(resolved.issues[0].severity, LoadOrderIssueSeverity::Error);
  EXPECT_EQ(resolved.issues[0].message,
            "Load-order rules contradict each other: aa/ant must load before bb/bee (declared by bb/bee), "
            "bb/bee must load before aa/ant (declared by aa/ant). These rules are ignored.");
  EXPECT_EQ(resolved.issues[0].refs, items({"aa/ant", "bb/bee"}));
  EXPECT_TRUE(resolved.active_rules.empty());
}

TEST(LoadOrderContradictions, DependencyLoopsAreDroppedWithoutReport) {
  // Two mods that require each other.
  auto resolved = resolve_rule_contradictions(items({"aa/ant", "bb/bee"}),
                                              sorted({requires_("aa/ant", "bb/bee"), requires_("bb/bee", "aa/ant")}));
  EXPECT_TRUE(resolved.issues.empty());
  EXPECT_TRUE(resolved.active_rules.empty());

  // A requires B but lists B under "before": the hint stands.
  const auto rules = sorted({requires_("bb/bee", "aa/ant"), before("aa/ant", "bb/bee")});
  resolved = resolve_rule_contradictions(items({"aa/ant", "bb/bee"}), rules);
  EXPECT_TRUE(resolved.issues.empty());
  ASSERT_EQ(resolved.active_rules.size(), 1u);
  EXPECT_EQ(rules[resolved.active_rules[0]].source.kind, RuleSourceKind::BeforeHint);
}

TEST(LoadOrderContradictions, ShortestLoopThroughTheFirstMemberNamesAllMembers) {
  // ant -> bee -> ant and ant -> cat -> ant share one component; the loop through bee is reported,
  // worded with the lowest rule of each step; cat -> dog leaves the loop and stays active.
  const auto rules = sorted({before("aa/ant", "bb/bee"), after("aa/ant", "bb/bee"), before("bb/bee", "aa/ant"),
                             before("aa/ant", "cc/cat"), before("cc/cat", "aa/ant"), before("cc/cat", "dd/dog")});
  const auto resolved = resolve_rule_contradictions(items({"dd/dog", "cc/cat", "bb/bee", "aa/ant"}), rules);
  ASSERT_EQ(resolved.issues.size(), 1u);
  EXPECT_EQ(resolved.issues[0].message,
            "Load-order rules contradict each other: aa/ant must load before bb/bee (declared by bb/bee), "
            "bb/bee must load before aa/ant (declared by bb/bee). These rules are ignored.");
  EXPECT_EQ(resolved.issues[0].refs, items({"aa/ant", "bb/bee", "cc/cat"}));
  ASSERT_EQ(resolved.active_rules.size(), 1u);
  EXPECT_EQ(rules[resolved.active_rules[0]], before("cc/cat", "dd/dog"));
}

TEST(LoadOrderContradictions, SeveralLoopsSortedByTheirMods) {
  const auto rules = sorted({before("yy/yak", "zz/zebra"), before("zz/zebra", "yy/yak"), before("aa/ant", "bb/bee"),
                             before("bb/bee", "cc/cat"), before("cc/cat", "aa/ant"), before("mm/mouse", "zz/zebra"),
                             before("aa/ant", "qq/not-loaded")});
  const auto resolved =
      resolve_rule_contradictions(items({"zz/zebra", "yy/yak", "mm/mouse", "cc/cat", "bb/bee", "aa/ant"}), rules);
  ASSERT_EQ(resolved.issues.size(), 2u);
  EXPECT_EQ(resolved.issues[0].refs, items({"aa/ant", "bb/bee", "cc/cat"}));
  EXPECT_EQ(resolved.issues[0].message,
            "Load-order rules contradict each other: aa/ant must load before bb/bee (declared by aa/ant), "
            "bb/bee must load before cc/cat (declared by bb/bee), cc/cat must load before aa/ant (declared by "
            "cc/cat). These rules are ignored.");
  EXPECT_EQ(resolved.issues[1].refs, items({"yy/yak", "zz/zebra"}));
  ASSERT_EQ(resolved.active_rules.size(), 1u);
  EXPECT_EQ(rules[resolved.active_rules[0]], before("mm/mouse", "zz/zebra"));
  // What is left has no loop.
  EXPECT_TRUE(find_rule_cycles(6, resolved.graph).cyclic_components.empty());
}

TEST(LoadOrderContradictions, NoRulesNoIssues) {
  const auto resolved = resolve_rule_contradictions(items({"aa/ant", "bb/bee"}), {});
  EXPECT_TRUE(resolved.issues.empty());
  EXPECT_EQ(resolved.graph.size(), 2u);
}

TEST(LoadOrderContradictions, SourceTexts) {
  EXPECT_EQ(rule_source_text({RuleSourceKind::AfterHint, r("aa/ant")}), "declared by aa/ant");
  EXPECT_EQ(rule_source_text({RuleSourceKind::BeforeHint, r("aa/ant")}), "declared by aa/ant");
  EXPECT_EQ(rule_source_text({RuleSourceKind::Dependency, r("aa/ant")}), "aa/ant depends on it");
}

}  // namespace
}  // namespace qv::core
