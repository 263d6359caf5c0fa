#pragma once
// Targets that more than one mod places a file at: the last mod to place it wins.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/folded_text.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core_types {

struct FileConflict {
  FoldedText target;
  manifest::RefParts winner;
  std::vector<manifest::RefParts> losers;  // in the order they placed the file
  bool operator==(const FileConflict&) const = default;
};

// Per target, the mods that place a file there, in the order they were added.
using TargetOwners = std::map<FoldedText, std::vector<manifest::RefParts>>;

// A walk over the targets in key order; the map must outlive it.
struct FileConflictWalk {
  explicit FileConflictWalk(const TargetOwners& owners) : at(owners.begin()), end(owners.end()) {}
  TargetOwners::const_iterator at;
  TargetOwners::const_iterator end;
};

// The next target with two or more owners, or none at the end.
std::optional<FileConflict> next_file_conflict(FileConflictWalk& walk);
// Every conflict of the map, in target order.
std::vector<FileConflict> collect_file_conflicts(const TargetOwners& owners);

// {"target":"…","winner":"…","losers":[…]} from the texts as given.
void write_file_conflict_texts(std::string_view target, std::string_view winner, std::span<const std::string> losers,
                               std::string& out);

}  // namespace qv::core_types
