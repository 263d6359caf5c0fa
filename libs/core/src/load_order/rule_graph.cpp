#include "qv/core/load_order/rule_graph.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

namespace qv::core {

std::vector<std::vector<std::size_t>> strongly_connected_components(
    const std::vector<std::vector<std::size_t>>& adjacency, std::size_t n) {
  constexpr std::size_t kUnvisited = std::numeric_limits<std::size_t>::max();
  // Every caller builds exactly n lists whose entries are all below n.
  assert(adjacency.size() == n);
  std::vector<std::size_t> index(n, kUnvisited), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> components;
  std::size_t next_index = 0;
  struct Frame {
    std::size_t node;
    std::size_t next_edge;
  };
  std::vector<Frame> frames;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    frames.push_back({root, 0});
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next_edge < adjacency[f.node].size()) {
        std::size_t w = adjacency[f.node][f.next_edge++];
        assert(w < n);
        if (index[w] == kUnvisited) {
          index[w] = low[w] = next_index++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, 0});
        } else if (on_stack[w]) {
          low[f.node] = std::min(low[f.node], index[w]);
        }
        continue;
      }
      std::size_t v = f.node;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<std::size_t> component;
      std::size_t w = 0;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        component.push_back(w);
      } while (w != v);
      std::sort(component.begin(), component.end());
      components.push_back(std::move(component));
    }
  }
  return components;
}

RuleAdjacency build_rule_graph(std::size_t node_count, const NodeKeys& keys, const std::vector<RuleEnds>& rules,
                               const RuleFilter& accept) {
  RuleAdjacency adjacency(node_count);
  for (std::size_t k = 0; k < rules.size(); ++k) {
    auto from = keys.find(rules[k].first);
    auto to = keys.find(rules[k].second);
    if (from == keys.end() || to == keys.end()) continue;
    if (!accept(k, rules[k])) continue;
    adjacency[from->second].push_back({to->second, k});
  }
  return adjacency;
}

bool accept_every_rule(std::size_t, const RuleEnds&) { return true; }

RuleFilter rule_not_excluded(std::set<std::size_t> excluded) {
  return [excluded = std::move(excluded)](std::size_t position, const RuleEnds&) {
    return !excluded.contains(position);
  };
}

RuleCycles find_rule_cycles(std::size_t node_count, const RuleAdjacency& adjacency) {
  std::vector<std::vector<std::size_t>> targets(node_count);
  for (std::size_t v = 0; v < node_count && v < adjacency.size(); ++v) {
    for (const auto& e : adjacency[v]) targets[v].push_back(e.target);
  }
  RuleCycles cycles;
  cycles.component_of.assign(node_count, 0);
  auto components = solver::strongly_connected_components(targets, node_count);
  for (std::size_t c = 0; c < components.size(); ++c) {
    for (std::size_t v : components[c]) cycles.component_of[v] = c;
    if (components[c].size() > 1) cycles.cyclic_components.push_back(c);
  }
  return cycles;
}

bool rule_within_cycle(const NodeKeys& keys, const std::vector<std::size_t>& component_of,
                       const std::set<std::size_t>& cyclic, const RuleEnds& rule) {
  std::size_t a = component_of.at(keys.at(rule.first));
  std::size_t b = component_of.at(keys.at(rule.second));
  return a == b && cyclic.contains(a);
}

}  // namespace qv::core
