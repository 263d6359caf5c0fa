#include <algorithm>
#include <set>

#include "qv/core/install/install_roots.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/manifest/install_rules/glob.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

std::string archive_file_name(const fs::path& archive) { return platform::utf8_lossy(archive.filename().native()); }

// The package road: a top-level "quorvel.json" installs at once.
CoreResult<LocalInstallOutcome> install_package(InstallService& service, const StoredInstall& install,
                                                const fs::path& archive, const ProgressSink& progress,
                                                const CancelFlag& cancel) {
  progress.report(0, 2, "Checking the package");
  if (cancel.load()) return std::unexpected(CoreError::cancelled());
  progress.report(1, 2, "Installing");
  auto staged =
      stage_package_version(service.ports(), install, archive, nullptr, std::nullopt, nullptr, cancel);
  if (!staged) return std::unexpected(staged.error());
  if (auto adopted = adopt_installed_versions(service.ports(), install, {*staged}, {}); !adopted) {
    return std::unexpected(adopted.error());
  }
  progress.report(2, 2, "");
  return LocalInstallOutcome{std::move(*staged)};
}

// The wizard road: a plain archive is kept for the user to map.
CoreResult<LocalInstallOutcome> open_wizard(InstallService& service, const StoredInstall& install,
                                            const fs::path& archive, ArchiveListing listing) {
  const CorePorts& ports = service.ports();
  auto view = ports.gsd->definition_for(kManagedGameId);
  if (!view) return std::unexpected(view.error());
  std::optional<std::vector<std::uint32_t>> build;
  if (install.build_version) build = install.build_version->components();
  gsd::model::Gsd definition = gsd::model::resolve_definition_for_build(*view, build);
  auto roots = ports.gsd->evaluate_install(definition, install_location(install));
  if (!roots) return std::unexpected(roots.error());

  WizardSession session;
  session.wizard_id = ports.ids->new_id();
  session.file_name = archive_file_name(archive);
  session.tree = listing.nodes;
  session.proposed = propose_wizard_mapping(listing.nodes, definition.heuristics.legacy_wizard);
  for (const auto& [root, evaluated] : *roots) session.roots.emplace_back(target_root_name(root));
  service.remember_wizard(session.wizard_id, PendingWizard{install.id, archive, std::move(listing)});
  return LocalInstallOutcome{std::move(session)};
}

std::string_view parent_folder(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

CoreResult<LocalInstallOutcome> install_package_file(InstallService& service, const std::string& install_id,
                                                     const fs::path& archive_path, const ProgressSink& progress,
                                                     const CancelFlag& cancel) {
  auto install = get_game_install(*service.ports().repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto listing = service.ports().archive->list_tree(archive_path);
  if (!listing) return std::unexpected(listing.error());
  if (listing->has_manifest) return install_package(service, *install, archive_path, progress, cancel);
  return open_wizard(service, *install, archive_path, std::move(*listing));
}

std::vector<archive::RootMapping> propose_wizard_mapping(const std::vector<ArchiveTreeNode>& nodes,
                                                         const std::map<std::string, std::vector<std::string>>& rules) {
  struct Rule {
    TargetRoot root;
    std::vector<manifest::Glob> globs;
  };
  std::vector<Rule> compiled;
  for (const auto& [name, patterns] : rules) {
    auto root = target_root_from_name(name);
    if (!root) continue;
    Rule rule{*root, {}};
    for (const auto& pattern : patterns) {
      if (auto glob = manifest::Glob::compile(pattern)) rule.globs.push_back(std::move(*glob));
    }
    compiled.push_back(std::move(rule));
  }

  std::map<std::string, std::map<TargetRoot, std::uint64_t>> counts;
  for (const auto& node : nodes) {
    if (node.is_dir) continue;
    std::string_view path = node.path;
    std::string_view folder = parent_folder(path);
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& rule : compiled) {
      bool matched = std::any_of(rule.globs.begin(), rule.globs.end(),
                                 [&](const manifest::Glob& g) { return g.matches(path) || g.matches(name); });
      if (matched) {
        ++counts[std::string(folder)][rule.root];
        break;
      }
    }
  }

  std::map<std::string, TargetRoot> chosen;
  for (const auto& [folder, by_root] : counts) {
    // Highest count; on equal counts the lower root number (the map's order) stays.
    auto best = by_root.begin();
    for (auto it = by_root.begin(); it != by_root.end(); ++it) {
      if (it->second > best->second) best = it;
    }
    chosen.emplace(folder, best->first);
  }

  std::vector<archive::RootMapping> proposed;
  for (const auto& [folder, root] : chosen) {
    bool covered = false;
    std::string_view ancestor = folder;
    while (!ancestor.empty() && !covered) {
      ancestor = parent_folder(ancestor);
      auto found = chosen.find(std::string(ancestor));
      covered = found != chosen.end() && found->second == root;
    }
    if (!covered) proposed.push_back(archive::RootMapping{folder, std::string(target_root_name(root)) + ":/"});
  }
  return proposed;
}

}  // namespace qv::core
