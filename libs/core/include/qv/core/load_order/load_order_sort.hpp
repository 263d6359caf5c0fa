#pragma once
// The automatic sort of a load order: every mod that must load before another comes first, among
// the mods free to go loaders and libraries before plug-ins, scripts, assets and configuration;
// locked entries keep their places.

#include <span>
#include <vector>

#include "qv/core/load_order/load_order_rules.hpp"

namespace qv::core {

struct AutoSortResult {
  std::vector<manifest::RefParts> order;  // one reference per place
  std::vector<LoadOrderIssue> issues;     // contradictions, then the new order's violations
  bool changed = false;
  bool operator==(const AutoSortResult&) const = default;
};

AutoSortResult sort_load_order(std::span<const LoadOrderItem> items);

}  // namespace qv::core
