#include "qv/backend/studio/studio_version_edits.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "qv/archive/hash.hpp"
#include "qv/archive/package.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/social/social_checks.hpp"
#include "qv/backend/studio/studio_list_steps.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

bool equals_any_build(const manifest::BuildVersion& build, const std::vector<manifest::BuildVersion>& others) {
  for (const auto& other : others) {
    if (manifest::build_versions_equal(build, other)) return true;
  }
  return false;
}

core_types::IssueSeverity studio_issue_severity(manifest::IssueSeverity severity) {
  return severity == manifest::IssueSeverity::error ? core_types::IssueSeverity::Error : core_types::IssueSeverity::Warning;
}

void append_manifest_issues(std::vector<PackageIssue>& out, const manifest::IssueList& issues) {
  for (const auto& issue : issues) {
    out.push_back(PackageIssue{studio_issue_severity(issue.severity), issue.path, issue.message, issue.code});
  }
}

}  // namespace

std::expected<std::vector<std::string>, AppError> check_version_builds_change(const GameBuildList& builds,
                                                                              const std::vector<BuildEntry>& current) {
  std::vector<manifest::BuildVersion> current_parsed;
  for (const auto& entry : current) {
    if (auto parsed = manifest::parse_build_version(entry.version)) current_parsed.push_back(*parsed);
  }
  std::vector<std::optional<manifest::BuildVersion>> exact_parsed;
  for (const auto& text : builds.exact) {
    auto parsed = manifest::parse_build_version(text);
    exact_parsed.push_back(parsed ? std::optional(*parsed) : std::nullopt);
  }
  if (builds.ranges.empty()) {
    std::vector<std::string> current_texts;
    current_texts.reserve(current.size());
    for (const auto& entry : current) current_texts.push_back(entry.version);
    std::string removed;
    for (const auto& text : scan_version_builds(current_texts, builds.exact)) {
      if (!removed.empty()) removed += ", ";
      removed += text;
    }
    if (!removed.empty()) {
      return std::unexpected(AppError{
          ErrorCode::Validation,
          fmt::format("Builds can only be added to a version, not removed: {} stays listed. Yank the version if it "
                      "doesn't work.",
                      removed),
          std::nullopt});
    }
  }
  std::vector<std::string> to_add;
  for (std::size_t i = 0; i < builds.exact.size(); ++i) {
    if (exact_parsed[i] && equals_any_build(*exact_parsed[i], current_parsed)) continue;
    to_add.push_back(builds.exact[i]);
  }
  to_add.insert(to_add.end(), builds.ranges.begin(), builds.ranges.end());
  return to_add;
}

void log_real_studio_798(std::string_view message) { platform::log_debug("qv_app::backend::real::studio", message); }

std::expected<std::string, AppError> studio_id_segment(std::string_view id, std::string_view kind) {
  if (id.find_first_not_of('.') == std::string_view::npos) {
    return std::unexpected(AppError{ErrorCode::Validation, fmt::format("That isn't a {} id.", kind), std::nullopt});
  }
  return form_encode(id);
}

std::expected<PackageBuild, AppError> inspect_package_file(const std::filesystem::path& package) {
  std::error_code ec;
  const auto status = std::filesystem::status(package, ec);
  if (ec || !std::filesystem::exists(status)) {
    return std::unexpected(
        AppError{ErrorCode::NotFound, fmt::format("Package not found: {}", package.string()), std::nullopt});
  }
  if (!std::filesystem::is_regular_file(status)) {
    return std::unexpected(AppError{ErrorCode::Validation, "Pick a .qorv or .zip file.", std::nullopt});
  }
  const std::uint64_t size = std::filesystem::file_size(package, ec);
  if (ec) {
    return std::unexpected(
        AppError{ErrorCode::NotFound, fmt::format("Package not found: {}", package.string()), std::nullopt});
  }
  auto opened = archive::open_package_archive(package, archive::standard_limits());
  if (!opened) return std::unexpected(archive_error_to_app_error(std::move(opened.error())));

  std::vector<manifest::PackageFile> files;
  for (auto& path : package_file_list(opened->entries())) files.push_back(manifest::PackageFile{std::move(path)});

  PackageBuild answer;
  answer.path = package.string();
  answer.size_bytes = size;
  answer.files_count = static_cast<std::uint32_t>(files.size());
  auto text = archive::read_manifest_entry(*opened);
  if (!text) {
    answer.issues.push_back(PackageIssue{core_types::IssueSeverity::Error, "quorvel.json",
                                         fmt::format("The package has no readable manifest: {}", text.error().message()),
                                         std::nullopt});
  } else {
    auto outcome = manifest::parse_manifest_json(*text);
    append_manifest_issues(answer.issues, outcome.issues);
    if (outcome.manifest) {
      answer.version = outcome.manifest->version.to_string();
      append_manifest_issues(answer.issues, manifest::validate_install_rules(*outcome.manifest, files));
    }
  }
  // The whole file once, in blocks; the package's files are never unpacked.
  auto sha256 = archive::hash_file(package);
  if (!sha256) return std::unexpected(archive_error_to_app_error(std::move(sha256.error())));
  answer.sha256 = std::move(*sha256);
  return answer;
}

}  // namespace qv::backend
