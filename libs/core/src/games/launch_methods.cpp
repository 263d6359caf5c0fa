#include "qv/core/games/launch_methods.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

bool string_pair_eq(const std::pair<std::string_view, std::string_view>& a,
                    const std::pair<std::string_view, std::string_view>& b) {
  return a.first == b.first && a.second == b.second;
}

bool loader_definition_eq(const manifest::ManifestLaunchMethod& a, const manifest::ManifestLaunchMethod& b) {
  return a == b;
}

bool version_revoked(LibraryRepo& repo, const StoredVersion& version) {
  auto stored = load_stored_revocations(repo);
  if (!stored || !*stored) return false;
  return select_revocation((*stored)->list, version.id, version.package_sha256) != nullptr;
}

std::optional<manifest::ManifestLaunchMethod> launcher_package_from_manifest(const StoredVersion& version) {
  const manifest::Manifest& m = version.manifest;
  if (m.kind != manifest::PackageKind::Launcher || !m.launch) return std::nullopt;
  manifest::ManifestLaunchMethod method;
  method.id = version.mod_ref;
  method.name = m.name;
  method.version = version.version;
  method.summary = m.summary;
  method.builds = m.game.builds;
  for (const manifest::DependencyId& p : m.provides) {
    if (p.kind == manifest::DependencyKind::Launcher) method.provides.push_back(p.name);
  }
  method.launch = *m.launch;
  method.options = m.options;
  return method;
}

CoreResult<std::vector<manifest::ManifestLaunchMethod>> launch_method_candidates(const CorePorts& ports,
                                                                                 const StoredInstall& install) {
  auto versions = ports.repo->list_install_versions(install.id);
  if (!versions) return std::unexpected(versions.error());
  std::vector<manifest::ManifestLaunchMethod> kept;
  std::map<std::pair<std::string, std::string>, std::size_t> index;  // (owner, slug) -> position in kept
  for (const StoredVersion& version : *versions) {
    auto method = launcher_package_from_manifest(version);
    if (!method || version_revoked(*ports.repo, version)) continue;
    const auto key = std::make_pair(method->id.owner, method->id.slug);
    auto [it, inserted] = index.try_emplace(key, kept.size());
    if (inserted) {
      kept.push_back(std::move(*method));
    } else if (method->version > kept[it->second].version) {
      kept[it->second] = std::move(*method);
    }
  }
  // Shown by name: the name lower-cased, then the reference. (The launch settings' command speaks
  // of the list as ordered by reference; it takes this order as it is, and the two agree whenever
  // the names do not decide.)
  std::vector<std::pair<std::string, std::string>> keys;  // lower-cased name, reference
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    order[i] = i;
    keys.emplace_back(platform::to_lower(kept[i].name), kept[i].id.to_string());
  }
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<manifest::ManifestLaunchMethod> sorted;
  sorted.reserve(kept.size());
  for (std::size_t i : order) sorted.push_back(std::move(kept[i]));
  return sorted;
}

std::optional<manifest::BuildVersion> known_game_build(const StoredInstall& install) {
  if (install.build_status == BuildStatus::Unknown) return std::nullopt;
  return install.build_version;
}

std::vector<LaunchCheckResult> launch_method_checks(const manifest::ManifestLaunchMethod& method,
                                                    const std::optional<manifest::BuildVersion>& build,
                                                    std::span<const std::uint8_t> statuses) {
  std::vector<LaunchCheckResult> out;
  if (!build) {
    out.push_back({LaunchCheckKind::Build, "Game build", LaunchCheckStatus::Unknown,
                   "The build of this game install is not known."});
  } else {
    const std::string text = build->to_string();
    if (manifest::builds_match(method.builds, *build)) {
      out.push_back({LaunchCheckKind::Build, fmt::format("Game build {}", text), LaunchCheckStatus::Passed, std::nullopt});
    } else {
      out.push_back({LaunchCheckKind::Build, fmt::format("Game build {}", text), LaunchCheckStatus::Failed,
                     fmt::format("{} {} doesn't list game build {}.", method.name, method.version.to_string(), text)});
    }
  }
  const auto& checks = method.launch.checks;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const manifest::LaunchCheck& check = checks[i];
    LaunchCheckResult result{LaunchCheckKind::Check, check.label, LaunchCheckStatus::Unknown, std::nullopt};
    if (i < statuses.size() && statuses[i] == 0) {
      result.status = LaunchCheckStatus::Passed;
    } else if (i < statuses.size() && statuses[i] == 1) {
      result.status = check.level == manifest::LaunchCheckLevel::Warning ? LaunchCheckStatus::Warning
                                                                         : LaunchCheckStatus::Failed;
      result.message = check.message;
    }
    out.push_back(std::move(result));
  }
  return out;
}

namespace {

// The version whose authors stand for the method: the one of the definition's version, else the
// only one, else the highest.
const StoredVersion* author_version(const std::vector<StoredVersion>& versions, const platform::Version& wanted) {
  if (versions.empty()) return nullptr;
  for (const StoredVersion& v : versions) {
    if (v.version == wanted) return &v;
  }
  return &*std::ranges::max_element(versions, {}, &StoredVersion::version);
}

}  // namespace

LaunchMethod launch_method_view(const CorePorts& ports, const StoredInstall& install,
                                const manifest::ManifestLaunchMethod& method) {
  const bool same_package = install.launch && install.launch->definition.id == method.id;
  LaunchMethod view = describe_launch_method(method, same_package ? install.launch->options : manifest::OptionValues{});
  view.selected = install.launch && loader_definition_eq(install.launch->definition, method);
  view.needs_confirmation = !view.selected;

  std::optional<std::string> program;
  if (same_package && install.launch->program) {
    program = install.launch->program;
  } else if (auto found = ports.game->detect_launch_program(install, method)) {
    program = platform::utf8_lossy(found->string());
  }
  const std::vector<std::uint8_t> statuses = ports.game->evaluate_launch_checks(install, method, program);

  auto versions = ports.repo->list_versions(install.id, method.id);
  const std::vector<StoredVersion> listed = versions ? std::move(*versions) : std::vector<StoredVersion>{};
  view.in_library = !listed.empty();
  if (const StoredVersion* v = author_version(listed, method.version)) {
    for (const manifest::Author& a : v->manifest.authors) view.authors.push_back(a.name);
  }

  const std::optional<manifest::BuildVersion> build = known_game_build(install);
  if (build) view.supports_build = manifest::builds_match(method.builds, *build);
  view.compatibility = launch_method_checks(method, build, statuses);
  view.detected_program = program;
  return view;
}

CoreResult<std::vector<LaunchMethod>> list_launch_methods(const CorePorts& ports, const std::string& install_id) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto candidates = launch_method_candidates(ports, *install);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<LaunchMethod> out;
  out.reserve(candidates->size());
  for (const auto& method : *candidates) out.push_back(launch_method_view(ports, *install, method));
  return out;
}

}  // namespace qv::core
