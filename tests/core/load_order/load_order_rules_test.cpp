#include <gtest/gtest.h>

#include <list>

#include "qv/core/load_order/load_order_rules.hpp"
#include "qv/core/load_order/load_order_sort.hpp"
#include "repo_fixture.hpp"

namespace qv::core {
namespace {

using manifest::DependencyId;
using manifest::PackageKind;
using manifest::RefParts;
using store::test::ref;

DependencyId mod_id(std::string_view reference) { return DependencyId::of_mod(ref(reference)); }

// A profile being written entry by entry; each entry's manifest is kept alive by the list.
struct Profile {
  std::list<manifest::Manifest> manifests;
  std::vector<LoadOrderInput> inputs;

  manifest::Manifest& add(std::string_view reference, PackageKind kind = PackageKind::Plugin, bool locked = false) {
    auto& m = manifests.emplace_back(store::test::make_manifest(reference, "1.0.0"));
    m.kind = kind;
    inputs.push_back(LoadOrderInput{ref(reference), locked, &m});
    return m;
  }
  void add_missing(std::string_view reference, bool locked = false) {
    inputs.push_back(LoadOrderInput{ref(reference), locked, nullptr});
  }
  std::vector<LoadOrderItem> items() const { return build_load_order_items(inputs); }
};

void require(manifest::Manifest& m, std::string_view id, bool optional = false) {
  auto parsed = manifest::parse_dependency_id(id);
  ASSERT_TRUE(parsed);
  m.dependencies.push_back({*parsed, manifest::any_version_requirement(), optional});
}

std::vector<std::string> texts(const std::vector<LoadOrderIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& issue : issues) {
    out.push_back(std::string(issue.severity == LoadOrderIssueSeverity::Error ? "error" : "warning") + ": " + issue.message);
  }
  return out;
}

std::vector<std::string> refs_text(const std::vector<RefParts>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.to_string());
  return out;
}

TEST(LoadOrderRules, HintsAndDependenciesTurnIntoRulesBetweenEntries) {
  Profile p;
  auto& user = p.add("acme/user-mod");
  user.load_order.after = {DependencyId::of_loader("asi"), mod_id("acme/absent"), mod_id("acme/user-mod")};
  require(user, "acme/lib-one");
  require(user, "acme/lib-two", true);  // optional: no rule
  auto& hook = p.add("acme/hook", PackageKind::Loader);
  hook.provides = {DependencyId::of_loader("asi")};
  auto& other = p.add("acme/other-hook", PackageKind::Loader);
  other.provides = {DependencyId::of_loader("asi")};
  p.add("acme/lib-one", PackageKind::Library).load_order.before = {mod_id("acme/lib-two")};
  p.add("acme/lib-two", PackageKind::Library);
  auto rules = collect_load_order_rules(p.items());
  std::vector<std::string> written;
  for (const auto& r : rules) {
    written.push_back(fmt::format("{} < {} ({})", r.earlier, r.later, rule_source_text(r.source)));
  }
  EXPECT_EQ(written, (std::vector<std::string>{
                         "acme/hook < acme/user-mod (declared by acme/user-mod)",
                         "acme/lib-one < acme/lib-two (declared by acme/lib-one)",
                         "acme/lib-one < acme/user-mod (acme/user-mod depends on it)",
                         "acme/other-hook < acme/user-mod (declared by acme/user-mod)",
                     }));
  EXPECT_EQ(evaluate_load_order(p.items()).size(), 3u);  // the user mod stands first
}

TEST(LoadOrderRules, IssuesOfTheOrder) {
  struct Case {
    std::string name;
    std::function<void(Profile&)> build;
    std::vector<std::string> issues;
  };
  const std::vector<Case> cases = {
      {"no rules",
       [](Profile& p) {
         p.add("acme/aa");
         p.add("acme/bb");
       },
       {}},
      {"a required mod loads later",
       [](Profile& p) {
         require(p.add("acme/aa"), "acme/bb");
         p.add("acme/bb");
       },
       {"warning: acme/aa should load after acme/bb (acme/aa depends on it)."}},
      {"mods requiring each other are no contradiction",
       [](Profile& p) {
         require(p.add("acme/aa"), "acme/bb");
         require(p.add("acme/bb"), "acme/aa");
       },
       {}},
      {"the hint stands where a dependency disagrees",
       [](Profile& p) {
         p.add("acme/bb");
         auto& a = p.add("acme/aa");
         require(a, "acme/bb");
         a.load_order.before = {mod_id("acme/bb")};
       },
       {"warning: acme/bb should load after acme/aa (declared by acme/aa)."}},
      {"two hints that contradict",
       [](Profile& p) {
         p.add("acme/bb").load_order.after = {mod_id("acme/aa")};
         p.add("acme/aa").load_order.after = {mod_id("acme/bb")};
       },
       {"error: Load-order rules contradict each other: acme/aa must load before acme/bb (declared by acme/bb), "
        "acme/bb must load before acme/aa (declared by acme/aa). These rules are ignored."}},
      {"two rules for one pair are reported once, with the first rule",
       [](Profile& p) {
         p.add("acme/bb").load_order.after = {mod_id("acme/aa")};
         p.add("acme/aa").load_order.before = {mod_id("acme/bb")};
       },
       {"warning: acme/bb should load after acme/aa (declared by acme/bb)."}},
      {"the locked end is named",
       [](Profile& p) {
         require(p.add("acme/aa", PackageKind::Plugin, true), "acme/bb");
         p.add("acme/bb");
       },
       {"warning: acme/aa should load after acme/bb (acme/aa depends on it), but acme/aa is locked in place."}},
      {"a mod listed twice is checked at its first place",
       [](Profile& p) {
         p.add("acme/bb");
         require(p.add("acme/aa"), "acme/bb");
         p.add("acme/bb");
       },
       {}},
      {"among many mods no rule names, the two a rule names are checked",
       [](Profile& p) {
         for (int i = 0; i < 40; ++i) p.add(fmt::format("acme/first-{:02}", i));
         require(p.add("acme/aa"), "acme/bb");
         for (int i = 0; i < 40; ++i) p.add(fmt::format("acme/then-{:02}", i));
         p.add("acme/bb");
       },
       {"warning: acme/aa should load after acme/bb (acme/aa depends on it)."}},
      {"an entry without a version is a rule target but states no rules",
       [](Profile& p) {
         require(p.add("acme/aa"), "acme/bb");
         p.add_missing("acme/bb");
       },
       {"warning: acme/aa should load after acme/bb (acme/aa depends on it)."}},
  };
  for (const auto& c : cases) {
    Profile p;
    c.build(p);
    EXPECT_EQ(texts(evaluate_load_order(p.items())), c.issues) << c.name;
  }
}

TEST(LoadOrderRules, AContradictionNamesEveryMemberInOrder) {
  Profile p;
  p.add("acme/bb").load_order.after = {mod_id("acme/aa")};
  p.add("acme/aa").load_order.after = {mod_id("acme/bb")};
  auto issues = evaluate_load_order(p.items());
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(refs_text(issues[0].refs), (std::vector<std::string>{"acme/aa", "acme/bb"}));
}

TEST(LoadOrderSort, SortsByRulesThenKindAndKeepsLockedEntriesInPlace) {
  struct Case {
    std::string name;
    std::function<void(Profile&)> build;
    std::vector<std::string> order;
    std::vector<std::string> issues;
  };
  const std::vector<Case> cases = {
      {"kinds, ties in the current order, a missing version last",
       [](Profile& p) {
         p.add("acme/cfg", PackageKind::Config);
         p.add_missing("acme/gone");
         p.add("acme/pack", PackageKind::AssetPack);
         p.add("acme/lib", PackageKind::Library);
         p.add("acme/loader", PackageKind::Loader);
         p.add("acme/script", PackageKind::Script);
         p.add("acme/bundle", PackageKind::Bundle);
       },
       {"acme/loader", "acme/lib", "acme/script", "acme/pack", "acme/bundle", "acme/cfg", "acme/gone"},
       {}},
      {"an asset pack a loader needs goes before it",
       [](Profile& p) {
         p.add("acme/lib", PackageKind::Library);
         require(p.add("acme/loader", PackageKind::Loader), "acme/pack");
         p.add("acme/pack", PackageKind::AssetPack);
       },
       {"acme/pack", "acme/loader", "acme/lib"},
       {}},
      {"a locked entry keeps its place and is warned about",
       [](Profile& p) {
         require(p.add("acme/user", PackageKind::Plugin, true), "acme/lib");
         p.add("acme/cfg", PackageKind::Config);
         p.add("acme/lib", PackageKind::Library);
       },
       {"acme/user", "acme/lib", "acme/cfg"},
       {"warning: acme/user should load after acme/lib (acme/user depends on it), but acme/user is locked in place."}},
      {"mods no rule names keep their order around the two a rule names",
       [](Profile& p) {
         p.add("acme/x1");
         require(p.add("acme/user"), "acme/lib");
         p.add("acme/x2");
         p.add("acme/lib");
       },
       {"acme/x1", "acme/x2", "acme/lib", "acme/user"},
       {}},
      {"contradicting rules take no part",
       [](Profile& p) {
         p.add("acme/cfg", PackageKind::Config).load_order.after = {mod_id("acme/lib")};
         p.add("acme/lib", PackageKind::Library).load_order.after = {mod_id("acme/cfg")};
       },
       {"acme/lib", "acme/cfg"},
       {"error: Load-order rules contradict each other: acme/cfg must load before acme/lib (declared by acme/lib), "
        "acme/lib must load before acme/cfg (declared by acme/cfg). These rules are ignored."}},
  };
  for (const auto& c : cases) {
    Profile p;
    c.build(p);
    auto result = sort_load_order(p.items());
    EXPECT_EQ(refs_text(result.order), c.order) << c.name;
    EXPECT_EQ(texts(result.issues), c.issues) << c.name;
    EXPECT_TRUE(result.changed) << c.name;
  }
}

TEST(LoadOrderSort, AnOrderAlreadySortedOrAllLockedIsUnchanged) {
  Profile sorted;
  sorted.add("acme/loader", PackageKind::Loader);
  sorted.add("acme/lib", PackageKind::Library);
  EXPECT_FALSE(sort_load_order(sorted.items()).changed);

  Profile locked;
  locked.add("acme/cfg", PackageKind::Config, true);
  require(locked.add("acme/loader", PackageKind::Loader, true), "acme/cfg");
  auto result = sort_load_order(locked.items());
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(refs_text(result.order), (std::vector<std::string>{"acme/cfg", "acme/loader"}));
  EXPECT_TRUE(result.issues.empty());

  EXPECT_FALSE(sort_load_order({}).changed);
}

}  // namespace
}  // namespace qv::core
