#include "qv/core/load_order/load_order_contradictions.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qv::core {
namespace {

struct Graph {
  RuleAdjacency adjacency;
  RuleCycles cycles;
};

Graph analyse(std::size_t n, const NodeKeys& keys, const std::vector<RuleEnds>& ends, const RuleFilter& accept) {
  Graph g{build_rule_graph(n, keys, ends, accept), {}};
  g.cycles = find_rule_cycles(n, g.adjacency);
  return g;
}

// Rules whose two ends are nodes in one cyclic component of `g`; `only_dependencies` limits them.
std::set<std::size_t> rules_in_cycles(const Graph& g, const NodeKeys& keys, const std::vector<RuleEnds>& ends,
                                      std::span<const LoadOrderRule> rules, bool only_dependencies) {
  const std::set<std::size_t> cyclic(g.cycles.cyclic_components.begin(), g.cycles.cyclic_components.end());
  std::set<std::size_t> out;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    if (only_dependencies && rules[k].source.kind != RuleSourceKind::Dependency) continue;
    if (!keys.contains(ends[k].first) || !keys.contains(ends[k].second)) continue;
    if (rule_within_cycle(keys, g.cycles.component_of, cyclic, ends[k])) out.insert(k);
  }
  return out;
}

// A shortest loop through `start` inside the component, found breadth first with each node's
// targets visited in reference order: start, the nodes on the way, start again.
std::vector<std::size_t> shortest_loop(const Graph& g, std::size_t component, std::size_t start,
                                       std::span<const manifest::RefParts> items) {
  std::map<std::size_t, std::size_t> parent;
  std::set<std::size_t> seen{start};
  std::deque<std::size_t> queue{start};
  while (!queue.empty()) {
    const std::size_t node = queue.front();
    queue.pop_front();
    std::vector<std::size_t> targets;
    for (const auto& edge : g.adjacency[node]) {
      if (g.cycles.component_of[edge.target] == component) targets.push_back(edge.target);
    }
    std::sort(targets.begin(), targets.end(), [&](std::size_t a, std::size_t b) { return items[a] < items[b]; });
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (std::size_t target : targets) {
      if (target == start) {
        std::vector<std::size_t> loop{start};
        for (std::size_t at = node; at != start; at = parent.at(at)) loop.push_back(at);
        std::reverse(loop.begin() + 1, loop.end());
        loop.push_back(start);
        return loop;
      }
      if (seen.insert(target).second) {
        parent[target] = node;
        queue.push_back(target);
      }
    }
  }
  return {};  // a cyclic component always has a loop through each of its nodes
}

LoadOrderIssue contradiction_issue(const Graph& g, std::size_t component, std::span<const manifest::RefParts> items,
                                   std::span<const LoadOrderRule> rules) {
  std::vector<std::size_t> members;
  for (std::size_t node = 0; node < g.cycles.component_of.size(); ++node) {
    if (g.cycles.component_of[node] == component) members.push_back(node);
  }
  std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return items[a] < items[b]; });
  const auto loop = shortest_loop(g, component, members.front(), items);
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const auto& edges = g.adjacency[loop[i]];
    auto edge = std::find_if(edges.begin(), edges.end(), [&](const RuleEdge& e) { return e.target == loop[i + 1]; });
    const LoadOrderRule& rule = rules[edge->rule];
    pieces.push_back(fmt::format("{} must load before {} ({})", rule.earlier, rule.later,
                                 rule_source_text(rule.source)));
  }
  LoadOrderIssue issue;
  issue.severity = LoadOrderIssueSeverity::Error;
  issue.message = fmt::format("Load-order rules contradict each other: {}. These rules are ignored.",
                              fmt::join(pieces, ", "));
  for (std::size_t node : members) issue.refs.push_back(items[node]);
  return issue;
}

ResolvedRules resolved(Graph g) {
  ResolvedRules out;
  for (const auto& edges : g.adjacency) {
    for (const auto& e : edges) out.active_rules.push_back(e.rule);
  }
  std::sort(out.active_rules.begin(), out.active_rules.end());
  out.graph = std::move(g.adjacency);
  return out;
}

}  // namespace

std::string rule_source_text(const RuleSource& source) {
  if (source.kind == RuleSourceKind::Dependency) return fmt::format("{} depends on it", source.declared_by);
  return fmt::format("declared by {}", source.declared_by);
}

std::strong_ordering operator<=>(const LoadOrderRule& a, const LoadOrderRule& b) {
  if (auto c = a.earlier <=> b.earlier; c != 0) return c;
  if (auto c = a.later <=> b.later; c != 0) return c;
  return a.source <=> b.source;
}

ResolvedRules resolve_rule_contradictions(std::span<const manifest::RefParts> items,
                                          std::span<const LoadOrderRule> rules) {
  const std::size_t n = items.size();
  // The node of each mod a rule names (its first place); the others are never looked up.
  std::set<manifest::RefParts, RefOrder> named;
  for (const auto& rule : rules) {
    named.insert(rule.earlier);
    named.insert(rule.later);
  }
  NodeKeys keys;
  if (!named.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (named.contains(items[i])) keys.emplace(items[i], i);
    }
  }
  std::vector<RuleEnds> ends;
  ends.reserve(rules.size());
  for (const auto& rule : rules) ends.push_back(RuleEnds{rule.earlier, rule.later});

  Graph all = analyse(n, keys, ends, accept_every_rule);
  if (all.cycles.cyclic_components.empty()) return resolved(std::move(all));

  // Where hints and dependencies disagree the hints stand; dependencies alone in a loop are dropped.
  std::set<std::size_t> excluded = rules_in_cycles(all, keys, ends, rules, true);
  Graph hints = analyse(n, keys, ends, rule_not_excluded(excluded));
  if (hints.cycles.cyclic_components.empty()) return resolved(std::move(hints));

  std::vector<LoadOrderIssue> issues;
  for (std::size_t component : hints.cycles.cyclic_components) {
    issues.push_back(contradiction_issue(hints, component, items, rules));
  }
  std::stable_sort(issues.begin(), issues.end(),
                   [](const LoadOrderIssue& a, const LoadOrderIssue& b) { return a.refs < b.refs; });

  excluded.merge(rules_in_cycles(hints, keys, ends, rules, false));
  ResolvedRules out = resolved(analyse(n, keys, ends, rule_not_excluded(std::move(excluded))));
  out.issues = std::move(issues);
  return out;
}

}  // namespace qv::core
