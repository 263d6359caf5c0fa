// The strict reader of the core's view: every record also reads from an array of its fields, keys
// the view does not name are skipped, the build version is parsed.
#include "qv/gsd/model_reader.hpp"

#include <fmt/format.h>

#include "json_records.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::gsd::model {
namespace {

json::Status read_build_version(json::Reader& r, std::vector<std::uint32_t>& out) {
  return json::read_parsed(r, out, [](std::string_view text) -> std::expected<std::vector<std::uint32_t>, std::string> {
    auto v = manifest::parse_build_version(text);
    if (!v) return std::unexpected(v.error().message);
    return v->components();
  });
}

// The arrays `builds` and `loaders` of the view, in body order, each element read from its object
// or from the array of its fields.
json::Status read_gsd_builds(json::Reader& r, std::vector<GsdBuild>& out);
json::Status read_gsd_loaders(json::Reader& r, std::vector<GsdLoader>& out);
json::Status read_gsd_heuristics(json::Reader& r, GsdHeuristics& out);

// The build list of a body, each entry with only its version and direct-launch flag.
struct DirectLaunchEntry {
  std::vector<std::uint32_t> version;
  std::optional<bool> direct_launch;
};
struct DirectLaunchBuilds {
  std::vector<DirectLaunchEntry> builds;
};

}  // namespace
}  // namespace qv::gsd::model

namespace qv::json {

template <>
struct Record<gsd::model::DirectLaunchEntry> {
  static constexpr std::string_view name = "GsdBuild";
  static constexpr auto fields = std::tuple{
      json::field("version", &gsd::model::DirectLaunchEntry::version, json::required, &gsd::model::read_build_version),
      json::field("directLaunch", &gsd::model::DirectLaunchEntry::direct_launch),
  };
};

template <>
struct Record<gsd::model::DirectLaunchBuilds> {
  static constexpr std::string_view name = "Gsd";
  static constexpr auto fields = std::tuple{
      json::field("builds", &gsd::model::DirectLaunchBuilds::builds, json::or_default),
  };
};
namespace model = gsd::model;

template <>
struct Vocabulary<model::GsdBuildStatus> {
  static constexpr std::array<std::string_view, 4> names{"supported", "unknown", "deprecated", "prerelease"};
};

// Only the three names: the view refuses any other strategy.
template <>
struct Vocabulary<gsd::RootStrategy> {
  static constexpr std::array<std::string_view, 3> names{"file-overlay", "loader-managed", "archive-overlay"};
};

template <>
struct Record<model::GsdRoot> {
  static constexpr std::string_view name = "GsdRoot";
  static constexpr auto fields = std::tuple{
      json::field("path", &model::GsdRoot::path),
      json::field("strategy", &model::GsdRoot::strategy),
      json::field("requiresLoader", &model::GsdRoot::requires_loader),
      json::field("writable", &model::GsdRoot::writable),
      json::field("pattern", &model::GsdRoot::pattern),
  };
};

template <>
struct Record<model::GsdBuild> {
  static constexpr std::string_view name = "GsdBuild";
  static constexpr auto fields = std::tuple{
      json::field("version", &model::GsdBuild::version, json::required, &model::read_build_version),
      json::field("exeSha256", &model::GsdBuild::exe_sha256, json::or_default),
      json::field("status", &model::GsdBuild::status, json::or_default),
      json::field("loaders", &model::GsdBuild::loaders, json::or_default),
      json::field("directLaunch", &model::GsdBuild::direct_launch),
      json::field("roots", &model::GsdBuild::roots, json::or_default),
  };
};

template <>
struct Record<model::GsdLoader> {
  static constexpr std::string_view name = "GsdLoader";
  static constexpr auto fields = std::tuple{
      json::field("id", &model::GsdLoader::id),
      json::field("name", &model::GsdLoader::name),
      json::field("project", &model::GsdLoader::project),
      json::field("footprint", &model::GsdLoader::footprint, json::or_default),
  };
};

template <>
struct Record<model::GsdHeuristics> {
  static constexpr std::string_view name = "GsdHeuristics";
  static constexpr auto fields = std::tuple{
      json::field("legacyWizard", &model::GsdHeuristics::legacy_wizard, json::or_default),
  };
};

template <>
struct Record<model::Gsd> {
  static constexpr std::string_view name = "Gsd";
  static constexpr auto fields = std::tuple{
      json::field("schemaVersion", &model::Gsd::schema_version, json::or_default),
      json::field("game", &model::Gsd::game),
      json::field("revision", &model::Gsd::revision, json::or_default),
      json::field("channel", &model::Gsd::channel),
      json::field("builds", &model::Gsd::builds, json::or_default, &model::read_gsd_builds),
      json::field("roots", &model::Gsd::roots, json::or_default),
      json::field("loaders", &model::Gsd::loaders, json::or_default, &model::read_gsd_loaders),
      json::field("heuristics", &model::Gsd::heuristics, json::or_default, &model::read_gsd_heuristics),
  };
};

}  // namespace qv::json

namespace qv::gsd::model {
namespace {

json::Status read_gsd_builds(json::Reader& r, std::vector<GsdBuild>& out) { return json::read(r, out); }

json::Status read_gsd_loaders(json::Reader& r, std::vector<GsdLoader>& out) { return json::read(r, out); }

json::Status read_gsd_heuristics(json::Reader& r, GsdHeuristics& out) {
  auto heuristics = GsdHeuristics::deserialize(r);
  if (!heuristics) return std::unexpected(std::move(heuristics.error()));
  out = std::move(*heuristics);
  return {};
}

}  // namespace

json::Result<GsdHeuristics> GsdHeuristics::deserialize(json::Reader& reader) {
  GsdHeuristics heuristics;
  if (auto st = json::read_record(reader, heuristics); !st) return std::unexpected(std::move(st.error()));
  return heuristics;
}

std::expected<Gsd, json::Error> read_gsd_view(std::string_view text) { return json::from_text<Gsd>(text); }

core_types::CoreResult<Gsd> parse_verified_definition(std::string_view body) {
  auto view = read_gsd_view(body);
  if (!view) {
    return std::unexpected(
        core_types::CoreError::internal(fmt::format("verified GSD does not parse: {}", view.error().to_string())));
  }
  return std::move(*view);
}

std::optional<bool> direct_launch_of_unreadable(std::string_view body, std::span<const std::uint32_t> build) {
  if (read_gsd_view(body)) return std::nullopt;
  auto builds = json::from_text<DirectLaunchBuilds>(body);
  if (!builds) return std::nullopt;
  for (const auto& entry : builds->builds) {
    if (core_types::build_parts_equal(entry.version, build)) return entry.direct_launch;
  }
  return std::nullopt;
}

}  // namespace qv::gsd::model
