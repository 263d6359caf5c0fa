#include "qv/core/updates/compat_verdict.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace qv::core {

namespace {

using manifest::BuildVersion;

// A comparator list that every build meets (empty, or only "*"-like comparators).
bool claims_every_build(const manifest::BuildRequirement& requirement) {
  return std::any_of(requirement.alternatives.begin(), requirement.alternatives.end(), [](const auto& alternative) {
    return std::all_of(alternative.begin(), alternative.end(),
                       [](const manifest::BuildComparator& c) { return c.kind == manifest::BuildComparator::Kind::Any; });
  });
}

// The numbers of `build` start with those of `listed` (numbers `build` lacks read as 0).
bool listed_build_accepts(const BuildVersion& listed, const BuildVersion& build) {
  const auto& want = listed.components();
  const auto& have = build.components();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::uint32_t value = i < have.size() ? have[i] : 0;
    if (want[i] != value) return false;
  }
  return true;
}

bool manifest_accepts(const manifest::Manifest& m, const BuildVersion& build) {
  const manifest::GameBuilds& builds = m.game.builds;
  if (const auto* list = builds.list()) {
    return std::any_of(list->begin(), list->end(), [&](const BuildVersion& b) { return listed_build_accepts(b, build); });
  }
  const auto* range = builds.range();
  return range != nullptr && !claims_every_build(*range) && manifest::build_requirement_matches(*range, build);
}

bool amended_accepts(std::span<const BuildVersion> amended, const BuildVersion& build) {
  return std::any_of(amended.begin(), amended.end(),
                     [&](const BuildVersion& b) { return manifest::build_versions_equal(b, build); });
}

std::span<const BuildVersion> amended_builds_of(const StoredVersion& version) {
  if (!version.remote_meta) return {};
  return version.remote_meta->amended_builds;
}

bool runs_code(manifest::PackageKind kind) {
  using K = manifest::PackageKind;
  return kind == K::Script || kind == K::Plugin || kind == K::Loader;
}

CompatVerdict verdict(CompatStatus status, CompatReasonKind kind) {
  CompatVerdict out;
  out.status = status;
  out.reason.kind = kind;
  return out;
}

}  // namespace

std::string_view compat_status_text(CompatStatus status) {
  return json::Vocabulary<CompatStatus>::names.at(static_cast<std::size_t>(status));
}

std::vector<NewerInstalledVersion> next_newer_installed_version(const StoredVersion& version,
                                                                std::span<const StoredVersion* const> installed) {
  std::vector<NewerInstalledVersion> out;
  for (const StoredVersion* other : installed) {
    if (other->mod_ref != version.mod_ref || !(other->version > version.version)) continue;
    out.push_back(NewerInstalledVersion{&other->version, &other->manifest, amended_builds_of(*other)});
  }
  return out;
}

CompatVerdict version_compat_verdict(const StoredVersion& version, std::span<const StoredVersion* const> installed,
                                     const InstallBuild& build, std::span<const gsd::model::GsdBuild> builds) {
  const auto newer = next_newer_installed_version(version, installed);
  return judge_version_compat(version, newer, build, builds);
}

CompatVerdict judge_version_compat(const StoredVersion& version, std::span<const NewerInstalledVersion> newer,
                                   const InstallBuild& build, std::span<const gsd::model::GsdBuild> builds) {
  if (!build.version || build.version->components().empty()) return verdict(CompatStatus::Unknown, CompatReasonKind::NoBuild);
  const BuildVersion& b = *build.version;
  const manifest::Manifest& m = version.manifest;
  if (build.status == BuildStatus::Unknown && runs_code(m.kind)) {
    return verdict(CompatStatus::Incompatible, CompatReasonKind::CodeOnUnknownBuild);
  }
  for (const auto& dependency : m.dependencies) {
    if (dependency.optional || dependency.id.kind != manifest::DependencyKind::Loader) continue;
    const std::string& name = dependency.id.name;
    auto entry = std::find_if(builds.begin(), builds.end(), [&](const gsd::model::GsdBuild& g) {
      auto parsed = manifest::build_version_from_parts(g.version);
      return parsed && manifest::build_versions_equal(*parsed, b);
    });
    if (entry == builds.end() || !entry->loaders.contains(name)) {
      CompatVerdict out = verdict(CompatStatus::Incompatible, CompatReasonKind::LoaderMissing);
      out.reason.loader = name;
      return out;
    }
  }
  if (manifest_accepts(m, b)) return verdict(CompatStatus::Compatible, CompatReasonKind::ListedBuild);
  if (amended_accepts(amended_builds_of(version), b)) {
    return verdict(CompatStatus::Compatible, CompatReasonKind::AmendedBuild);
  }

  const platform::Version* newest_fit = nullptr;
  for (const auto& other : newer) {
    if (!manifest_accepts(*other.manifest, b) && !amended_accepts(other.amended_builds, b)) continue;
    if (newest_fit == nullptr || *other.version > *newest_fit) newest_fit = other.version;
  }
  if (newest_fit != nullptr) {
    CompatVerdict out = verdict(CompatStatus::NeedsUpdate, CompatReasonKind::NewerVersion);
    out.reason.newer = *newest_fit;
    return out;
  }

  if (version.remote_meta) {
    const auto& community = version.remote_meta->community;
    auto report = std::find_if(community.begin(), community.end(),
                               [&](const manifest::CommunityReports& r) { return manifest::build_versions_equal(r.build, b); });
    if (report != community.end()) {
      const std::uint64_t works = report->works;
      const std::uint64_t broken = report->broken;
      if (works >= 3 && works * 100 >= (works + broken) * 70) {
        CompatVerdict out = verdict(CompatStatus::Compatible, CompatReasonKind::CommunityReports);
        out.reason.works = report->works;
        out.reason.broken = report->broken;
        return out;
      }
    }
  }
  if (const auto* range = m.game.builds.range(); range != nullptr && claims_every_build(*range)) {
    return verdict(CompatStatus::Unknown, CompatReasonKind::AnyBuild);
  }
  const bool plain_content = m.kind == manifest::PackageKind::AssetPack || m.kind == manifest::PackageKind::Config;
  return verdict(plain_content ? CompatStatus::Unknown : CompatStatus::NeedsUpdate, CompatReasonKind::NotListed);
}

}  // namespace qv::core
