#include "qv/core/load_order/load_order_sort.hpp"

#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "qv/core/load_order/rule_graph.hpp"

namespace qv::core {

AutoSortResult sort_load_order(std::span<const LoadOrderItem> items) {
  const auto rules = collect_load_order_rules(items);
  const auto refs = load_order_refs(items);
  ResolvedRules resolved = resolve_rule_contradictions(refs, rules);

  // Unlocked items, numbered in their current order; only the numbers of the mods a rule names
  // are looked up.
  std::set<manifest::RefParts> named;
  for (std::size_t k : resolved.active_rules) {
    named.insert(rules[k].earlier);
    named.insert(rules[k].later);
  }
  std::vector<std::size_t> unlocked;
  std::map<manifest::RefParts, std::size_t> number;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].locked) continue;
    if (!named.empty() && named.contains(items[i].ref)) number.try_emplace(items[i].ref, unlocked.size());
    unlocked.push_back(i);
  }
  const std::size_t n = unlocked.size();
  std::vector<std::vector<std::size_t>> successors(n);
  std::vector<std::size_t> incoming(n, 0);
  std::set<std::pair<std::size_t, std::size_t>> edges;
  std::set<manifest::RefParts> locked = locked_refs(items);
  for (std::size_t k : resolved.active_rules) {
    const LoadOrderRule& rule = rules[k];
    if (locked.contains(rule.earlier) || locked.contains(rule.later)) continue;
    auto from = number.find(rule.earlier);
    auto to = number.find(rule.later);
    if (from == number.end() || to == number.end()) continue;
    if (!edges.emplace(from->second, to->second).second) continue;
    successors[from->second].push_back(to->second);
    ++incoming[to->second];
  }

  // Each item takes the smallest rank among itself and everything that must load after it.
  std::vector<std::int32_t> rank(n);
  for (std::size_t u = 0; u < n; ++u) rank[u] = items[unlocked[u]].kind_rank;
  for (const auto& component : solver::strongly_connected_components(successors, n)) {
    for (std::size_t m : component) {
      for (std::size_t s : successors[m]) rank[m] = std::min(rank[m], rank[s]);
    }
  }

  using Entry = std::pair<std::int32_t, std::size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  for (std::size_t u = 0; u < n; ++u) {
    if (incoming[u] == 0) ready.emplace(rank[u], u);
  }
  std::vector<std::size_t> sorted;
  std::vector<bool> placed(n, false);
  while (!ready.empty()) {
    const std::size_t u = ready.top().second;
    ready.pop();
    sorted.push_back(u);
    placed[u] = true;
    for (std::size_t s : successors[u]) {
      if (--incoming[s] == 0) ready.emplace(rank[s], s);
    }
  }
  for (std::size_t u = 0; u < n; ++u) {
    if (!placed[u]) sorted.push_back(u);
  }

  AutoSortResult result;
  result.order.reserve(items.size());
  std::size_t next = 0;
  for (const auto& item : items) {
    result.order.push_back(item.locked ? item.ref : items[unlocked[sorted[next++]]].ref);
  }
  result.changed = result.order != refs;
  auto violations = find_order_violations(result.order, rules, resolved.active_rules, locked);
  result.issues = std::move(resolved.issues);
  result.issues.insert(result.issues.end(), std::make_move_iterator(violations.begin()),
                       std::make_move_iterator(violations.end()));
  return result;
}

}  // namespace qv::core
