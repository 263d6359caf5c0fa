#include "qv/core/load_order/load_order_rules.hpp"

#include <map>

#include <fmt/format.h>

#include "qv/core_types/library/dependency_walks.hpp"

namespace qv::core {

using namespace qv::core_types;

std::int32_t package_kind_rank(manifest::PackageKind kind) {
  using manifest::PackageKind;
  switch (kind) {
    case PackageKind::Loader:
    case PackageKind::Launcher:
      return 0;
    case PackageKind::Library:
      return 10;
    case PackageKind::Plugin:
      return 20;
    case PackageKind::Script:
      return 30;
    case PackageKind::AssetPack:
    case PackageKind::Bundle:
      return 40;
    case PackageKind::Config:
      return 50;
  }
  return kMissingVersionRank;
}

namespace {

void append_providers(std::span<const manifest::DependencyId> ids, const DependencyProviders& providers,
                      std::vector<manifest::RefParts>& out) {
  for (const auto& id : ids) {
    if (auto found = providers.find(id); found != providers.end()) {
      out.insert(out.end(), found->second.begin(), found->second.end());
    }
  }
}

}  // namespace

std::vector<LoadOrderItem> build_load_order_items(std::span<const LoadOrderInput> inputs) {
  // Only the providers of the ids some manifest names are ever looked up: the others are not
  // gathered (in a long library whose mods name no other, nothing is).
  std::set<manifest::DependencyId, DependencyIdOrder> named;
  for (const auto& input : inputs) {
    if (!input.manifest) continue;
    named.insert(input.manifest->load_order.after.begin(), input.manifest->load_order.after.end());
    named.insert(input.manifest->load_order.before.begin(), input.manifest->load_order.before.end());
    for (const auto& dependency : input.manifest->dependencies) named.insert(dependency.id);
  }
  DependencyProviders providers;
  if (!named.empty()) {
    for (const auto& input : inputs) {
      auto own = manifest::DependencyId::of_mod(input.ref);
      if (named.contains(own)) providers[std::move(own)].push_back(input.ref);
      if (!input.manifest) continue;
      for (const auto& id : input.manifest->provides) {
        if (named.contains(id)) providers[id].push_back(input.ref);
      }
    }
  }
  std::vector<LoadOrderItem> items;
  items.reserve(inputs.size());
  for (const auto& input : inputs) {
    LoadOrderItem item;
    item.ref = input.ref;
    item.locked = input.locked;
    if (input.manifest) {
      append_providers(input.manifest->load_order.after, providers, item.after);
      append_providers(input.manifest->load_order.before, providers, item.before);
      item.requires_ = required_dependency_providers(input.manifest->dependencies, providers);
      item.kind_rank = package_kind_rank(input.manifest->kind);
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<LoadOrderRule> collect_load_order_rules(std::span<const LoadOrderItem> items) {
  // Of the items, only those some item names are looked for.
  std::set<manifest::RefParts> named;
  for (const auto& item : items) {
    named.insert(item.after.begin(), item.after.end());
    named.insert(item.before.begin(), item.before.end());
    named.insert(item.requires_.begin(), item.requires_.end());
  }
  std::set<manifest::RefParts> present;
  if (!named.empty()) {
    for (const auto& item : items) {
      if (named.contains(item.ref)) present.insert(item.ref);
    }
  }
  std::set<LoadOrderRule> rules;
  auto usable = [&](const LoadOrderItem& item, const manifest::RefParts& other) {
    return other != item.ref && present.contains(other);
  };
  for (const auto& item : items) {
    for (const auto& x : item.after) {
      if (usable(item, x)) rules.insert({x, item.ref, {RuleSourceKind::AfterHint, item.ref}});
    }
    for (const auto& x : item.before) {
      if (usable(item, x)) rules.insert({item.ref, x, {RuleSourceKind::BeforeHint, item.ref}});
    }
    for (const auto& x : item.requires_) {
      if (usable(item, x)) rules.insert({x, item.ref, {RuleSourceKind::Dependency, item.ref}});
    }
  }
  return {rules.begin(), rules.end()};
}

std::vector<manifest::RefParts> load_order_refs(std::span<const LoadOrderItem> items) {
  std::vector<manifest::RefParts> refs;
  refs.reserve(items.size());
  for (const auto& item : items) refs.push_back(item.ref);
  return refs;
}

std::set<manifest::RefParts> locked_refs(std::span<const LoadOrderItem> items) {
  std::set<manifest::RefParts> locked;
  for (const auto& item : items) {
    if (item.locked) locked.insert(item.ref);
  }
  return locked;
}

std::vector<LoadOrderIssue> find_order_violations(std::span<const manifest::RefParts> order,
                                                  std::span<const LoadOrderRule> rules,
                                                  std::span<const std::size_t> active,
                                                  const std::set<manifest::RefParts>& locked) {
  // The first place of each mod a rule names; the others are never looked up.
  std::set<manifest::RefParts> named;
  for (std::size_t k : active) {
    named.insert(rules[k].earlier);
    named.insert(rules[k].later);
  }
  std::map<manifest::RefParts, std::size_t> position;
  if (!named.empty()) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (named.contains(order[i])) position.try_emplace(order[i], i);
    }
  }
  std::set<std::pair<manifest::RefParts, manifest::RefParts>> reported;
  std::vector<LoadOrderIssue> issues;
  for (std::size_t k : active) {
    const LoadOrderRule& rule = rules[k];
    auto earlier = position.find(rule.earlier);
    auto later = position.find(rule.later);
    if (earlier == position.end() || later == position.end()) continue;
    if (earlier->second < later->second) continue;
    if (!reported.emplace(rule.earlier, rule.later).second) continue;
    LoadOrderIssue issue;
    issue.severity = LoadOrderIssueSeverity::Warning;
    const std::string source = rule_source_text(rule.source);
    if (locked.contains(rule.earlier) || locked.contains(rule.later)) {
      const auto& held = locked.contains(rule.later) ? rule.later : rule.earlier;
      issue.message = fmt::format("{} should load after {} ({}), but {} is locked in place.", rule.later,
                                  rule.earlier, source, held);
    } else {
      issue.message = fmt::format("{} should load after {} ({}).", rule.later, rule.earlier, source);
    }
    issue.refs = {rule.later, rule.earlier};
    issues.push_back(std::move(issue));
  }
  return issues;
}

std::vector<LoadOrderIssue> evaluate_load_order(std::span<const LoadOrderItem> items) {
  const auto rules = collect_load_order_rules(items);
  const auto refs = load_order_refs(items);
  ResolvedRules resolved = resolve_rule_contradictions(refs, rules);
  auto violations = find_order_violations(refs, rules, resolved.active_rules, locked_refs(items));
  std::vector<LoadOrderIssue> issues = std::move(resolved.issues);
  issues.insert(issues.end(), std::make_move_iterator(violations.begin()), std::make_move_iterator(violations.end()));
  return issues;
}

}  // namespace qv::core
