#include "qv/core/deploy/requirement_cycles.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include "qv/core/load_order/rule_graph.hpp"

namespace qv::core {
namespace {

using Adjacency = std::vector<std::vector<std::size_t>>;

// The shortest cycle through `start` inside `group`, found breadth first.
std::vector<std::size_t> cycle_through(std::size_t start, const std::set<std::size_t>& group,
                                       const Adjacency& adjacency) {
  std::map<std::size_t, std::size_t> parent;
  std::deque<std::size_t> queue{start};
  while (!queue.empty()) {
    const std::size_t x = queue.front();
    queue.pop_front();
    for (std::size_t next : adjacency[x]) {
      if (!group.contains(next)) continue;
      if (next == start) {
        std::vector<std::size_t> cycle{x};
        while (cycle.back() != start) cycle.push_back(parent.at(cycle.back()));
        std::reverse(cycle.begin(), cycle.end());
        return cycle;
      }
      if (!parent.contains(next)) {
        parent.emplace(next, x);
        queue.push_back(next);
      }
    }
  }
  return {start};
}

}  // namespace

std::vector<RequirementCycle> find_requirement_cycles(const RequirementGraph& graph) {
  std::vector<const manifest::RefParts*> refs;
  std::map<manifest::RefParts, std::size_t> number;
  for (const auto& [ref, requires_] : graph) {
    number.emplace(ref, refs.size());
    refs.push_back(&ref);
  }
  Adjacency adjacency(refs.size());
  std::size_t node = 0;
  for (const auto& [ref, requires_] : graph) {
    for (const auto& required : requires_) {
      if (auto it = number.find(required); it != number.end()) adjacency[node].push_back(it->second);
    }
    ++node;
  }

  std::vector<RequirementCycle> cycles;
  for (const auto& component : solver::strongly_connected_components(adjacency, refs.size())) {
    const std::size_t start = component.front();
    const bool self_required = graph.at(*refs[start]).contains(*refs[start]);
    if (component.size() < 2 && !self_required) continue;
    const std::set<std::size_t> group(component.begin(), component.end());
    RequirementCycle cycle;
    for (std::size_t n : cycle_through(start, group, adjacency)) cycle.push_back(*refs[n]);
    cycles.push_back(std::move(cycle));
  }
  std::stable_sort(cycles.begin(), cycles.end());
  return cycles;
}

std::string format_dependency_edges(const RequirementCycle& cycle) {
  if (cycle.empty()) return {};
  std::string text;
  for (const auto& ref : cycle) {
    text += ref.to_string();
    text += " \u2192 ";
  }
  text += cycle.front().to_string();
  return text;
}

}  // namespace qv::core
