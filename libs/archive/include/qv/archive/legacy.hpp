#pragma once
// Plain ZIP files without a manifest: the archive tree the install wizard shows, and install
// targets proposed from the game definition's heuristics (root name -> glob patterns).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/archive/error.hpp"
#include "qv/archive/heuristic_glob.hpp"
#include "qv/archive/limits.hpp"
#include "qv/archive/root_mapping.hpp"
#include "qv/core_types/library/archive_records.hpp"

namespace qv::archive {

using ArchiveTreeNode = core_types::ArchiveTreeNode;

// What `list_archive_tree` answers; the install of a picked file and the demo's package reader
// call it `ArchiveTree`.
struct ArchiveListing {
  std::vector<ArchiveTreeNode> nodes;        // one per distinct path, byte order
  std::optional<std::string> common_folder;  // the single top-level folder wrapping everything
  bool has_manifest = false;                 // "quorvel.json" file at the root
};

// Root name -> glob patterns, in ascending order of root name (the definition's "legacyWizard").
using LegacyHeuristics = std::map<std::string, std::vector<std::string>>;

struct HeuristicRoot {
  std::string name;
  HeuristicGlobSet globs;
};

struct LegacyProposal {
  std::vector<RootMapping> mappings;
  std::vector<std::string> unmapped;
};

// Reads only the central directory (through the package checks and limits).
ArchiveResult<ArchiveListing> list_archive_tree(const std::filesystem::path& path, const ArchiveLimits& limits);

// Compiles the heuristics; a bad pattern gives "bad heuristic glob `{}`: {}".
ArchiveResult<std::vector<HeuristicRoot>> compile_heuristics(const LegacyHeuristics& heuristics);

// The first root, in list order, whose patterns match the path.
std::optional<std::string> classify_by_heuristics(const std::vector<HeuristicRoot>& roots, std::string_view path);

ArchiveResult<LegacyProposal> list_legacy_archive(const ArchiveListing& listing, const LegacyHeuristics& heuristics);

}  // namespace qv::archive
