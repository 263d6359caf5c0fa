#pragma once
// Load-order rules that contradict each other: dependency rules inside a loop are dropped quietly,
// hint rules left inside a loop are reported once per loop and ignored.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qv/core/load_order/rule_graph.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

enum class RuleSourceKind : std::uint8_t { AfterHint, BeforeHint, Dependency };

// Which statement of which mod's manifest made a rule.
struct RuleSource {
  RuleSourceKind kind = RuleSourceKind::AfterHint;
  manifest::RefParts declared_by;
  friend auto operator<=>(const RuleSource&, const RuleSource&) = default;
};

// "declared by {mod}" for a hint, "{mod} depends on it" for a dependency.
std::string rule_source_text(const RuleSource& source);

// `earlier` must load before `later`. Rules order by earlier, later, source kind, then declarer.
struct LoadOrderRule {
  manifest::RefParts earlier;
  manifest::RefParts later;
  RuleSource source;
  friend bool operator==(const LoadOrderRule&, const LoadOrderRule&) = default;
  friend std::strong_ordering operator<=>(const LoadOrderRule& a, const LoadOrderRule& b);
};

enum class LoadOrderIssueSeverity : std::uint8_t { Error, Warning };

struct LoadOrderIssue {
  LoadOrderIssueSeverity severity = LoadOrderIssueSeverity::Error;
  std::string message;
  std::vector<manifest::RefParts> refs;
  bool operator==(const LoadOrderIssue&) const = default;
};

struct ResolvedRules {
  RuleAdjacency graph;                    // only the active rules; it has no loop
  std::vector<std::size_t> active_rules;  // positions of the rules on the graph, increasing
  std::vector<LoadOrderIssue> issues;     // one error per loop of hint rules, sorted by refs
};

// `items`: the load order's mods (node n is items[n]); `rules`: in rule order. Rules naming a mod
// that is not an item take no part.
ResolvedRules resolve_rule_contradictions(std::span<const manifest::RefParts> items,
                                          std::span<const LoadOrderRule> rules);

}  // namespace qv::core
