#pragma once
// The graph of load-order rules: nodes are the mods of a load order, an edge runs from a rule's
// first mod to its second. Contradicting rules are the ones inside a strongly connected component
// of two or more nodes.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

// Node numbers by mod reference, ordered by owner, then slug.
struct RefOrder {
  bool operator()(const manifest::RefParts& a, const manifest::RefParts& b) const {
    return a.owner != b.owner ? a.owner < b.owner : a.slug < b.slug;
  }
};
using NodeKeys = std::map<manifest::RefParts, std::size_t, RefOrder>;

// The two mods a rule names: the edge goes from `first` to `second`.
struct RuleEnds {
  manifest::RefParts first;
  manifest::RefParts second;
};

struct RuleEdge {
  std::size_t target = 0;
  std::size_t rule = 0;  // the rule's position in the caller's list
  bool operator==(const RuleEdge&) const = default;
};
using RuleAdjacency = std::vector<std::vector<RuleEdge>>;

// Says whether the rule at a position takes part.
using RuleFilter = std::function<bool(std::size_t position, const RuleEnds& rule)>;

// Strongly connected components of a graph of n nodes given by its n adjacency lists: an iterative
// Tarjan search visiting nodes in number order and targets in list order; components in the order
// they are completed, each as its nodes in increasing order.
std::vector<std::vector<std::size_t>> strongly_connected_components(
    const std::vector<std::vector<std::size_t>>& adjacency, std::size_t n);

RuleAdjacency build_rule_graph(std::size_t node_count, const NodeKeys& keys, const std::vector<RuleEnds>& rules,
                               const RuleFilter& accept);
bool accept_every_rule(std::size_t position, const RuleEnds& rule);
// Accepts a rule unless its position is excluded.
RuleFilter rule_not_excluded(std::set<std::size_t> excluded);

struct RuleCycles {
  std::vector<std::size_t> component_of;       // per node
  std::vector<std::size_t> cyclic_components;  // components of two or more nodes, increasing
};
RuleCycles find_rule_cycles(std::size_t node_count, const RuleAdjacency& adjacency);

// True when both mods of the rule lie in the same cyclic component. Both must be nodes.
bool rule_within_cycle(const NodeKeys& keys, const std::vector<std::size_t>& component_of,
                       const std::set<std::size_t>& cyclic, const RuleEnds& rule);

// The core's solver module: the graph search its checks and the load-order sort share.
namespace solver {
using core::strongly_connected_components;
}  // namespace solver

}  // namespace qv::core
