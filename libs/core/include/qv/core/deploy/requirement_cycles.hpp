#pragma once
// Mods that require each other: for every group of them one concrete cycle, and its text.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

// Each mod with the mods it requires, ordered by owner, then slug (bytes).
using RequirementGraph = std::map<manifest::RefParts, std::set<manifest::RefParts>>;

// The mods of one cycle, each requiring the next and the last the first; it starts with the
// smallest mod of its group and names no mod twice.
using RequirementCycle = std::vector<manifest::RefParts>;

// One cycle per group of mods that require each other (or per mod that requires itself): the
// shortest through the group's smallest mod, the first met in breadth-first order. Requirements on
// mods that are not keys of the graph are ignored. Cycles come sorted by their first mod.
std::vector<RequirementCycle> find_requirement_cycles(const RequirementGraph& graph);

// "a/x → b/y → a/x": each mod as owner/slug, the first once more at the end; "" for no mods.
std::string format_dependency_edges(const RequirementCycle& cycle);

// The core's cycles module.
namespace cycles {
using core::find_requirement_cycles;
using core::format_dependency_edges;
}  // namespace cycles

}  // namespace qv::core
