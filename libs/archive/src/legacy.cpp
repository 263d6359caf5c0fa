#include "qv/archive/legacy.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "qv/archive/package.hpp"
#include "qv/platform/ascii.hpp"
#include "archive_names.hpp"

namespace qv::archive {

using detail::kManifestName;


ArchiveResult<ArchiveListing> list_archive_tree(const std::filesystem::path& path, const ArchiveLimits& limits) {
  auto package = open_package_archive(path, limits);
  if (!package) return std::unexpected(package.error());
  std::map<std::string, ArchiveTreeNode> nodes;
  ArchiveListing listing;
  for (const PackageEntry& entry : package->entries()) {
    for (std::size_t end = entry.path.find('/');; end = entry.path.find('/', end + 1)) {
      const bool last = end == std::string::npos;
      std::string prefix = last ? entry.path : entry.path.substr(0, end);
      const bool is_dir = !last || entry.is_dir;
      if (!nodes.contains(prefix)) {
        ArchiveTreeNode node{prefix, is_dir ? 0 : entry.size, is_dir};
        nodes.emplace(std::move(prefix), std::move(node));
      }
      if (last) break;
    }
    if (!entry.is_dir && entry.path == kManifestName) listing.has_manifest = true;
  }
  std::set<std::string_view> tops;
  for (const auto& [p, node] : nodes) tops.insert(std::string_view(p).substr(0, p.find('/')));
  if (tops.size() == 1) {
    const auto it = nodes.find(std::string(*tops.begin()));
    if (it != nodes.end() && it->second.is_dir) listing.common_folder = it->first;
  }
  listing.nodes.reserve(nodes.size());
  for (auto& [p, node] : nodes) listing.nodes.push_back(std::move(node));
  return listing;
}

ArchiveResult<std::vector<HeuristicRoot>> compile_heuristics(const LegacyHeuristics& heuristics) {
  std::vector<HeuristicRoot> roots;
  for (const auto& [name, patterns] : heuristics) {
    HeuristicRoot root{name, {}};
    for (const auto& pattern : patterns) {
      auto glob = HeuristicGlob::compile(pattern);
      if (!glob) {
        return std::unexpected(ArchiveError::invalid_input(fmt::format("bad heuristic glob `{}`: {}", pattern, glob.error())));
      }
      root.globs.add(std::move(*glob));
    }
    roots.push_back(std::move(root));
  }
  return roots;
}

std::optional<std::string> classify_by_heuristics(const std::vector<HeuristicRoot>& roots, std::string_view path) {
  for (const auto& root : roots) {
    if (root.globs.matches(path)) return root.name;
  }
  return std::nullopt;
}

ArchiveResult<LegacyProposal> list_legacy_archive(const ArchiveListing& listing, const LegacyHeuristics& heuristics) {
  auto roots = compile_heuristics(heuristics);
  if (!roots) return std::unexpected(roots.error());
  const std::string prefix = listing.common_folder ? *listing.common_folder + "/" : std::string();

  std::map<std::string, std::vector<std::string>> groups;  // top folder -> relative paths
  std::vector<std::string> loose;
  for (const auto& node : listing.nodes) {
    if (node.is_dir || node.path == kManifestName || !node.path.starts_with(prefix)) continue;
    std::string rel = node.path.substr(prefix.size());
    const auto slash = rel.find('/');
    if (slash != std::string::npos) {
      groups[rel.substr(0, slash)].push_back(std::move(rel));
    } else {
      loose.push_back(std::move(rel));
    }
  }

  LegacyProposal proposal;
  for (const auto& [folder, files] : groups) {
    const std::string lower = platform::ascii_lower(folder);
    if (heuristics.contains(lower)) {
      proposal.mappings.push_back({prefix + folder + "/", lower + ":/"});
      continue;
    }
    std::vector<std::optional<std::string>> classes;
    classes.reserve(files.size());
    for (const auto& rel : files) classes.push_back(classify_by_heuristics(*roots, rel));
    const bool uniform = !classes.empty() && classes.front() &&
                         std::all_of(classes.begin(), classes.end(), [&](const auto& c) { return c == classes.front(); });
    if (uniform) {
      proposal.mappings.push_back({prefix + folder + "/", *classes.front() + ":/" + folder + "/"});
      continue;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (classes[i]) {
        const std::string& rel = files[i];
        proposal.mappings.push_back({prefix + rel, *classes[i] + ":/" + rel.substr(rel.rfind('/') + 1)});
      } else {
        proposal.unmapped.push_back(prefix + files[i]);
      }
    }
  }
  for (const auto& rel : loose) {
    if (auto root = classify_by_heuristics(*roots, rel)) {
      proposal.mappings.push_back({prefix + rel, *root + ":/" + rel});
    } else {
      proposal.unmapped.push_back(prefix + rel);
    }
  }
  return proposal;
}

}  // namespace qv::archive
