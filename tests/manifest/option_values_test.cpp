#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values.hpp"

namespace qv::manifest {
namespace {

Manifest manifest_with(std::string_view members) {
  const std::string text =
      R"({"schemaVersion":2,"id":"ab/cd","name":"N","version":"1.0.0","summary":"","authors":[],)"
      R"("license":"MIT","kind":"asset-pack","categories":[],"game":{"id":"g","builds":[]},)" +
      std::string(members) + "}";
  auto m = deserialize_manifest(text);
  EXPECT_TRUE(m) << m.error();
  return m ? *m : Manifest{};
}

const Manifest& sample() {
  static const Manifest m = manifest_with(
      R"("install":[{"from":"a"},{"from":"b"}],"options":[)"
      R"({"type":"choice","id":"pick","label":"P","default":"one","choices":[)"
      R"({"value":"one","label":"1","install":[{"from":"one/"}]},{"value":"two","label":"2","install":[{"from":"two/"}]}]},)"
      R"({"type":"multi","id":"multi","label":"M","default":["b"],"choices":[)"
      R"({"value":"a","label":"A"},{"value":"b","label":"B"},{"value":"c","label":"C","install":[{"from":"c"}]}]},)"
      R"({"type":"toggle","id":"alpha","label":"T","default":false,"install":[{"from":"t1"},{"from":"t2"}]}])");
  return m;
}

using List = std::vector<std::string>;

TEST(OptionValues, ResolvesStoredValuesOrDefaults) {
  const auto& options = sample().options;
  const auto value = [&](std::size_t i, OptionValues stored) { return option_value_or_default(options[i], stored); };
  EXPECT_EQ(value(1, {{"multi", List{"c", "x", "a", "c"}}}), OptionValue(List{"a", "c"}));
  EXPECT_EQ(value(1, {{"multi", List{}}}), OptionValue(List{}));
  EXPECT_EQ(value(1, {}), OptionValue(List{"b"}));
  EXPECT_EQ(value(1, {{"multi", std::string("a")}}), OptionValue(List{"b"}));
  EXPECT_EQ(value(0, {{"pick", std::string("Two")}}), OptionValue(std::string("one")));
  EXPECT_EQ(value(0, {{"pick", std::string("two")}}), OptionValue(std::string("two")));
  EXPECT_EQ(value(2, {{"alpha", std::string("true")}}), OptionValue(false));
  EXPECT_EQ(value(2, {{"alpha", true}}), OptionValue(true));
  EXPECT_EQ(default_option_values(sample()).at("multi"), OptionValue(List{"b"}));
}

TEST(OptionValues, ChecksGivenValuesInIdOrder) {
  const auto problems = check_option_value(
      sample().options, {{"zeta", true}, {"alpha", List{"x"}}, {"multi", List{"x", "a", "y"}},
                         {"pick", std::string("Two")}});
  std::vector<std::string> texts;
  for (const auto& p : problems) texts.push_back(p.message());
  EXPECT_EQ(texts, (std::vector<std::string>{"option `alpha` expects true or false",
                                             "option `multi` has no choice `x`",
                                             "option `multi` has no choice `y`",
                                             "option `pick` has no choice `Two`", "unknown option `zeta`"}));
  EXPECT_TRUE(check_option_value(sample().options, {{"multi", List{}}, {"pick", std::string("one")}}).empty());
  EXPECT_EQ(check_option_value(sample().options, {{"pick", true}}).at(0).message(),
            "option `pick` expects one choice value");
}

std::vector<std::string> pointers(const std::vector<ScopedInstallRule>& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r.pointer);
  return out;
}

TEST(OptionValues, CollectsRulesWithTheirPointers) {
  EXPECT_EQ(pointers(collect_active_install_rules(sample(), {{"pick", std::string("two")}})),
            (List{"/install/0", "/install/1", "/options/0/choices/1/install/0"}));
  EXPECT_EQ(pointers(collect_active_install_rules(sample(), {{"multi", List{"c"}}, {"alpha", true}})),
            (List{"/install/0", "/install/1", "/options/0/choices/0/install/0",
                  "/options/1/choices/2/install/0", "/options/2/install/0", "/options/2/install/1"}));
  const auto all = collect_all_install_rules(sample());
  EXPECT_EQ(pointers(all), (List{"/install/0", "/install/1", "/options/0/choices/0/install/0",
                                 "/options/0/choices/1/install/0", "/options/1/choices/2/install/0",
                                 "/options/2/install/0", "/options/2/install/1"}));
  EXPECT_EQ(all[4].option, "multi");
  EXPECT_EQ(all[4].choice, "c");
  EXPECT_EQ(all[5].choice, std::nullopt);
}

// Two options under one id: the resolved map keeps the later option's value, the check goes by the
// first option, and the earlier option's rules see the later one's value (here a text, which
// switches no toggle on).
TEST(OptionValues, SharedIdKeepsTheLaterOptionsValue) {
  const Manifest m = manifest_with(
      R"("install":[],"options":[)"
      R"({"type":"toggle","id":"dup","label":"T","default":true,"install":[{"from":"t"}]},)"
      R"({"type":"choice","id":"dup","label":"C","default":"one","choices":[)"
      R"({"value":"one","label":"1","install":[{"from":"one/"}]}]}])");
  EXPECT_EQ(resolve_option_values(m, {}), (OptionValues{{"dup", std::string("one")}}));
  EXPECT_EQ(option_values_for(m.options, {{"dup", true}}), (OptionValues{{"dup", std::string("one")}}));
  EXPECT_EQ(default_option_values(m), (OptionValues{{"dup", std::string("one")}}));
  EXPECT_TRUE(check_option_value(m.options, {{"dup", true}}).empty());
  EXPECT_EQ(pointers(collect_active_install_rules(m, {})), (List{"/options/1/choices/0/install/0"}));
}

}  // namespace
}  // namespace qv::manifest

namespace qv::manifest {
namespace {

TEST(OptionDefaultCheck, ReportsDefaultsThatNameNoChoice) {
  using Set = std::set<std::string, std::less<>>;
  IssueList issues;
  check_option_default(std::nullopt, issues, "x", "/options/0/default");
  check_option_default(Set{"hd"}, issues, "hd", "/options/0/default");
  EXPECT_TRUE(issues.empty());
  check_option_default(Set{"hd"}, issues, "HD", "/options/0/default");
  check_option_default(Set{}, issues, std::string(100, 'a'), "/options/1/default/0");
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0], ManifestIssue::error("option.default.invalid", "/options/0/default",
                                            "default `HD` is not the `value` of any choice"));
  EXPECT_EQ(issues[1].message, "default `" + std::string(80, 'a') + "…` is not the `value` of any choice");
}

}  // namespace
}  // namespace qv::manifest
