#include "qv/net/catalogue/catalogue_conversion.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/library/library_views.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"

namespace qv::net {
namespace {

core_types::CoreError unexpected_from_platform(std::string_view what, std::string_view value) {
  return core_types::CoreError::platform(
      502, fmt::format("unexpected {} from the platform: {}", what, value),
      "bad_response");
}

std::optional<core::DependencyRelation> relation_from_text(std::string_view text) {
  if (text.empty() || text == "required") return core::DependencyRelation::Required;
  if (text == "optional") return core::DependencyRelation::Optional;
  if (text == "incompatible") return core::DependencyRelation::Incompatible;
  return std::nullopt;
}

template <class T, class Build>
void sort_and_keep_first(std::vector<T>& items, Build build) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return manifest::compare_build_versions(build(a), build(b)) < 0; });
  auto end = std::unique(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return manifest::build_versions_equal(build(a), build(b)); });
  items.erase(end, items.end());
}

}  // namespace

std::string version_id_path_segment(std::string_view id) {
  // "%" itself is written "%25", so every "%20" stands for a space.
  std::string encoded = urlencode_form_value(id);
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%20") == 0) {
      out.push_back('+');
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

core::RemoteVersionDetail remote_version_detail_from_wire(const VersionDetailWire& wire) {
  core::RemoteVersionDetail detail;
  if (!wire.files.empty()) {
    auto main = std::find_if(wire.files.begin(), wire.files.end(),
                             [](const VersionFileWire& f) { return f.role == "primary"; });
    if (main == wire.files.end()) main = wire.files.begin();
    detail.scan_status = core::scan_verdict_from_text(main->scan_status);
  }
  for (const auto& dependency : wire.dependencies) {
    auto relation = relation_from_text(dependency.relation);
    if (!relation) continue;
    detail.dependencies.push_back({dependency.ref, dependency.range, *relation});
  }
  detail.amended_builds = amended_builds_from_entries(wire.builds);
  detail.build_votes = build_votes_from_entries(wire.builds);
  return detail;
}

std::vector<manifest::BuildVersion> amended_builds_from_entries(const std::vector<BuildEntryWire>& entries) {
  std::vector<manifest::BuildVersion> builds;
  for (const auto& entry : entries) {
    if (entry.source != "amended") continue;
    if (auto build = manifest::parse_build_version(entry.version)) builds.push_back(std::move(*build));
  }
  sort_and_keep_first(builds, [](const manifest::BuildVersion& b) -> const manifest::BuildVersion& { return b; });
  return builds;
}

std::vector<core::BuildVotes> build_votes_from_entries(const std::vector<BuildEntryWire>& entries) {
  std::vector<core::BuildVotes> votes;
  for (const auto& entry : entries) {
    const std::uint32_t up = entry.votes_up.value_or(0);
    const std::uint32_t down = entry.votes_down.value_or(0);
    if (up == 0 && down == 0) continue;
    auto build = manifest::parse_build_version(entry.version);
    if (!build) continue;
    votes.push_back({std::move(*build), up, down});
  }
  sort_and_keep_first(votes, [](const core::BuildVotes& v) -> const manifest::BuildVersion& { return v.build; });
  return votes;
}

std::optional<core::RemoteVersion> version_from_summary(const VersionSummary& summary) {
  auto skip = [&] {
    platform::log_warn(kPlatformLogTarget, "skipping version with unparseable fields",
                       {{"version", summary.version}, {"id", summary.id}});
    return std::nullopt;
  };
  auto version = platform::Version::parse(summary.version);
  if (!version) return skip();
  auto builds = manifest::parse_build_requirement(summary.game_builds);
  if (!builds) return skip();
  auto published = platform::parse_rfc3339(summary.published_at);
  if (!published) return skip();
  core::RemoteVersion out;
  out.id = summary.id;
  out.version = std::move(*version);
  out.game_builds = std::move(*builds);
  out.published_at = *published;
  out.changelog = summary.changelog_excerpt;
  out.size_bytes = summary.size_bytes;
  out.has_code = summary.has_code;
  return out;
}

bool is_yanked(const VersionSummary& summary) { return summary.status && *summary.status == "yanked"; }

core_types::CoreResult<core::RemoteMod> remote_mod_from_detail(const ModDetail& detail,
                                                         const std::vector<VersionSummary>& versions) {
  core::RemoteMod mod;
  auto ref = manifest::RefParts::from_text(mod_ref_wire_text(detail.ref));
  if (!ref) return std::unexpected(unexpected_from_platform("mod ref", ref.error().message));
  mod.mod_ref = std::move(*ref);
  auto kind = manifest::parse_package_kind(detail.kind);
  if (!kind) return std::unexpected(unexpected_from_platform("mod kind", detail.kind));
  mod.kind = *kind;
  mod.name = detail.name;
  mod.summary = detail.summary;
  if (detail.author) {
    mod.author = detail.author->display_name ? *detail.author->display_name : detail.author->handle;
    mod.verified_creator = detail.author->verified;
  }
  for (const auto& name : detail.categories) {
    if (auto category = manifest::parse_category(name)) mod.categories.push_back(*category);
  }
  for (const auto& summary : versions) {
    if (is_yanked(summary)) continue;
    auto version = version_from_summary(summary);
    if (!version) continue;
    if (detail.latest_version && detail.latest_version->id == summary.id) {
      version->amended_builds = amended_builds_from_entries(detail.builds);
    }
    mod.versions.push_back(std::move(*version));
  }
  mod.description = detail.description_html;
  for (const auto& media : detail.media) {
    const json::JsonValue* url = media.find("url");
    if (url && url->is_string()) {
      mod.hero_image_url = *url->as_string();
      break;
    }
  }
  if (detail.thumbnail) mod.thumbnail_url = detail.thumbnail->url;
  return mod;
}

core_types::CoreResult<std::string> pick_version_id(const manifest::RefParts& mod_ref,
                                              const std::vector<VersionSummary>& versions,
                                              const std::optional<platform::Version>& wanted) {
  const VersionSummary* chosen = nullptr;
  if (wanted) {
    for (const auto& entry : versions) {
      if (is_yanked(entry)) continue;
      auto version = platform::Version::parse(entry.version);
      if (version && *version == *wanted) {
        chosen = &entry;
        break;
      }
    }
  } else {
    std::optional<platform::Version> best;
    for (const auto& entry : versions) {
      if (is_yanked(entry)) continue;
      auto version = platform::Version::parse(entry.version);
      std::optional<platform::Version> rank = version ? std::optional(std::move(*version)) : std::nullopt;
      // None ranks below every version; the later of equal ones wins.
      if (chosen == nullptr || !(rank < best)) {
        chosen = &entry;
        best = std::move(rank);
      }
    }
  }
  if (chosen == nullptr) {
    std::string name = mod_ref.to_string();
    if (wanted) name += "@" + wanted->to_string();
    return std::unexpected(core_types::CoreError::not_found("version", std::move(name)));
  }
  return chosen->id;
}

}  // namespace qv::net
