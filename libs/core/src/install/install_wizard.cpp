#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "qv/core/install/install_service.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/library/local_version_id.hpp"
#include "qv/core_types/library/manifest_summary.hpp"
#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSlugChars = 60;

void trim_dashes(std::string& text) {
  while (!text.empty() && text.back() == '-') text.pop_back();
}

std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The words of the text joined by single blanks.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  std::string word;
  std::size_t pos = 0;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = platform::decode_utf8(text, pos);
    if (platform::is_white_space(c)) {
      flush();
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  flush();
  return out;
}

bool is_folder_path(const std::vector<ArchiveTreeNode>& nodes, std::string_view path) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const ArchiveTreeNode& n) {
    return (n.is_dir && n.path == path) ||
           (n.path.size() > path.size() && n.path.starts_with(path) && n.path[path.size()] == '/');
  });
}

bool in_archive(const std::vector<ArchiveTreeNode>& nodes, std::string_view path) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const ArchiveTreeNode& n) { return n.path == path; }) ||
         is_folder_path(nodes, path);
}

std::vector<std::string> top_level_names(const std::vector<ArchiveTreeNode>& nodes) {
  std::set<std::string> names;
  for (const auto& n : nodes) {
    std::string_view path = n.path;
    std::string_view top = path.substr(0, path.find('/'));
    if (!top.empty()) names.emplace(top);
  }
  return {names.begin(), names.end()};
}

}  // namespace

std::string slug_from_name(std::string_view name) {
  const std::string lowered = platform::to_lower(name);
  std::string slug;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    char32_t c = platform::decode_utf8(lowered, pos);
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      slug.push_back(static_cast<char>(c));
    } else if (c >= U'A' && c <= U'Z') {
      slug.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  trim_dashes(slug);
  if (slug.size() > kMaxSlugChars) slug.resize(kMaxSlugChars);
  trim_dashes(slug);
  if (slug.size() < 2) {
    slug = "mod-" + slug;
    trim_dashes(slug);
  }
  return slug;
}

namespace {

// The install rules a mapping makes, as the manifest writes them.
struct MappedArchive {
  json::Array values;
  std::set<TargetRoot> roots;  // of every accepted row, whether or not it made a rule
};

CoreResult<MappedArchive> map_archive(const std::vector<ArchiveTreeNode>& nodes,
                                      const std::vector<archive::RootMapping>& mapping) {
  MappedArchive out;
  for (const auto& row : mapping) {
    const auto split = row.to.find(":/");
    if (split == std::string::npos) {
      return std::unexpected(CoreError::validation(fmt::format("`{}` is not a destination (`<root>:/<path>`).", row.to)));
    }
    const std::string_view root_name = std::string_view(row.to).substr(0, split);
    auto root = target_root_from_name(root_name);
    if (!root) return std::unexpected(CoreError::validation(fmt::format("`{}` is not a folder the game supports.", root_name)));
    out.roots.insert(*root);
    const std::string_view destination = trim_slashes(std::string_view(row.to).substr(split + 2));
    std::string source_text = row.from;
    std::replace(source_text.begin(), source_text.end(), '\\', '/');
    const std::string_view source = trim_slashes(source_text);

    std::vector<std::string> sources;
    if (source.empty()) {
      sources = top_level_names(nodes);
    } else {
      if (!in_archive(nodes, source)) {
        return std::unexpected(CoreError::validation(fmt::format("The archive has no entry `{}`.", source)));
      }
      sources.emplace_back(source);
    }
    const std::string to = destination.empty() ? fmt::format("{}:/", root_name)
                                                : fmt::format("{}:/{}/", root_name, destination);
    for (const auto& path : sources) {
      std::string from = is_folder_path(nodes, path) ? path + "/" : path;
      out.values.emplace_back(json::Object{{"from", std::move(from)}, {"to", to}});
    }
  }
  if (out.values.empty()) return std::unexpected(CoreError::validation("Choose where at least one folder of the archive should go."));
  return out;
}

// The kind follows the roots the rows name: the game folder and the plug-ins folder take plug-ins,
// the scripts folder scripts; anything else is an asset pack.
manifest::PackageKind wizard_kind(const MappedArchive& mapped) {
  if (mapped.roots.contains(TargetRoot::Game) || mapped.roots.contains(TargetRoot::Plugins)) return manifest::PackageKind::Plugin;
  return mapped.roots.contains(TargetRoot::Scripts) ? manifest::PackageKind::Script : manifest::PackageKind::AssetPack;
}

CoreResult<manifest::Manifest> wizard_manifest(const std::string& slug, std::string_view name, std::string_view archive_file_name,
                                               json::Array rules, manifest::PackageKind kind) {
  std::string display = collapse_white_space(name);
  if (display.empty()) display = slug;
  json::JsonValue value = json::Object{
      {"schemaVersion", 1},
      {"id", "local/" + slug},
      {"name", display},
      {"version", "1.0.0"},
      {"summary", fmt::format("Imported from {}.", archive_file_name)},
      {"authors", json::Array{json::Object{{"name", "Local import"}}}},
      {"license", "LicenseRef-Custom"},
      {"kind", manifest::name_of(kind)},
      {"categories", json::Array{kind == manifest::PackageKind::Script ? "scripts" : "tools"}},
      {"game", json::Object{{"id", "gta6"}, {"builds", "*"}}},
      {"install", std::move(rules)},
  };
  auto decoded = manifest::check_and_decode_manifest(value).into_result();
  if (!decoded) return std::unexpected(summarize_manifest_issues(decoded.error()));
  return std::move(*decoded);
}

// A copy of the pending wizard; the entry stays in the store.
CoreResult<PendingWizard> pending_wizard(InstallService& service, const std::string& wizard_id) {
  auto lock = service.lock_state();
  auto& wizards = service.state().wizards;
  if (auto it = wizards.find(wizard_id); it != wizards.end()) return it->second;
  return std::unexpected(CoreError::not_found("Install wizard", wizard_id));
}

}  // namespace

CoreResult<manifest::Manifest> build_wizard_manifest(const std::string& slug, std::string_view name,
                                                     std::string_view archive_file_name,
                                                     const std::vector<ArchiveTreeNode>& nodes,
                                                     const std::vector<archive::RootMapping>& mapping) {
  auto mapped = map_archive(nodes, mapping);
  if (!mapped) return std::unexpected(mapped.error());
  const auto kind = wizard_kind(*mapped);
  return wizard_manifest(slug, name, archive_file_name, std::move(mapped->values), kind);
}

CoreResult<VersionRecord> install_from_wizard(InstallService& service, const std::string& wizard_id,
                                              const std::vector<archive::RootMapping>& mapping,
                                              const std::string& name, const ProgressSink& progress,
                                              const CancelFlag& cancel) {
  const CorePorts& ports = service.ports();
  auto pending = pending_wizard(service, wizard_id);
  if (!pending) return std::unexpected(pending.error());
  // One commit at a time, so that two commits never take the same free reference and folder.
  std::lock_guard commit(service.state().commit_mutex);

  auto install = get_game_install(*ports.repo, pending->install_id);
  if (!install) return std::unexpected(install.error());
  const std::string file_name = platform::utf8_lossy(pending->archive_path.filename().native());
  const std::string_view source = platform::trim(name).empty() ? std::string_view(file_name) : std::string_view(name);
  const std::string base = slug_from_name(source);

  std::string slug = base;
  for (unsigned n = 2;; ++n) {
    auto valid = manifest::validate_ref_parts("local", slug);
    if (!valid) return std::unexpected(CoreError::validation(valid.error().message));
    auto existing = ports.repo->find_mod(install->id, *valid);
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) break;
    slug = fmt::format("{}-{}", base, n);
  }

  auto manifest = build_wizard_manifest(slug, name, file_name, pending->listing.nodes, mapping);
  if (!manifest) return std::unexpected(manifest.error());
  progress.report(0, 2, "Extracting");
  const fs::path folder = staging_dir(*install, manifest->id.owner, manifest->id.slug, manifest->version);
  if (auto removed = ports.archive->remove_tree(folder); !removed) return std::unexpected(removed.error());
  if (cancel.load()) return std::unexpected(CoreError::cancelled());
  CoreResult<std::vector<ExtractedFile>> files =
      ports.archive->extract(pending->archive_path, folder, ExtractionLimits{}, cancel);
  if (!files) return std::unexpected(files.error());
  progress.report(1, 2, "Installing");
  const std::string version_id = local_version_id(ports.ids->new_id());
  auto recorded = record_staged_version(ports, *install, *manifest, *files, std::nullopt, folder, version_id, true,
                                        std::nullopt);
  if (!recorded) return recorded;
  if (auto adopted = adopt_installed_versions(ports, *install, {*recorded}, {}); !adopted) {
    return std::unexpected(adopted.error());
  }
  progress.report(2, 2, "");
  {
    // A committed wizard is used up: committing it again would install the same archive a second
    // time as another local mod. After a failure it stays, so that the player can commit it again.
    // (The command's own description keeps the session after a commit; the wizard's and the install
    // job's remove it after a success, which is what is done here.)
    auto lock = service.lock_state();
    auto& state = service.state();
    state.wizards.erase(wizard_id);
    std::erase(state.wizard_ids, wizard_id);
  }
  return recorded;
}

}  // namespace qv::core
