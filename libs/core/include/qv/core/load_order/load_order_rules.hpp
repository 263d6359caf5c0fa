#pragma once
// The rules between the entries of one load order: what each mod's load-order hints and required
// dependencies ask, the rules they give, and the order checked against the rules that remain after
// contradictions are taken out.

#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "qv/core/load_order/load_order_contradictions.hpp"
#include "qv/manifest/manifest.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

// The automatic sort's preference of an entry without an installed version: after everything.
inline constexpr std::int32_t kMissingVersionRank = std::numeric_limits<std::int32_t>::max();

// Loaders and launchers 0, libraries 10, plug-ins 20, scripts 30, asset packs and bundles 40,
// configuration 50.
std::int32_t package_kind_rank(manifest::PackageKind kind);

// One profile entry as the rules see it: its manifest when its version is installed.
struct LoadOrderInput {
  manifest::RefParts ref;
  bool locked = false;
  const manifest::Manifest* manifest = nullptr;
};

struct LoadOrderItem {
  manifest::RefParts ref;
  std::vector<manifest::RefParts> after;     // mods this one loads after
  std::vector<manifest::RefParts> before;    // mods this one loads before
  // `requires` (a word C++ keeps for itself): mods that provide its required dependencies.
  std::vector<manifest::RefParts> requires_;
  std::int32_t kind_rank = kMissingVersionRank;
  bool locked = false;
  bool operator==(const LoadOrderItem&) const = default;
};

// The items in input order; ids of hints and dependencies turn into the entries that provide them.
std::vector<LoadOrderItem> build_load_order_items(std::span<const LoadOrderInput> inputs);

// Every rule between two items, self-references dropped, without repeats, in rule order.
std::vector<LoadOrderRule> collect_load_order_rules(std::span<const LoadOrderItem> items);

// The references of the items, in their order.
std::vector<manifest::RefParts> load_order_refs(std::span<const LoadOrderItem> items);
// The references of the locked items.
std::set<manifest::RefParts> locked_refs(std::span<const LoadOrderItem> items);

// One warning per (earlier, later) pair that `order` breaks, the first active rule of the pair
// worded, in rule order. `active` are rule positions in `rules`.
std::vector<LoadOrderIssue> find_order_violations(std::span<const manifest::RefParts> order,
                                                  std::span<const LoadOrderRule> rules,
                                                  std::span<const std::size_t> active,
                                                  const std::set<manifest::RefParts>& locked);

// The issues of the items' own order: contradictions, then violations.
std::vector<LoadOrderIssue> evaluate_load_order(std::span<const LoadOrderItem> items);

}  // namespace qv::core
