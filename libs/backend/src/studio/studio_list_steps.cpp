#include "qv/backend/studio/studio_list_steps.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/archive/entry_path.hpp"
#include "qv/archive/error.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::backend {

namespace {

bool is_manifest_name(std::string_view path) {
  constexpr std::string_view name = "quorvel.json";
  return path.size() == name.size() && std::equal(path.begin(), path.end(), name.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == b;
         });
}

}  // namespace

std::vector<std::string> package_file_list(std::span<const archive::PackageEntry> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (entry.is_dir || is_manifest_name(entry.path)) continue;
    if (!manifest::check_relative_path(entry.path)) continue;
    out.push_back(entry.path);
  }
  return out;
}

std::vector<std::string> scan_version_builds(std::span<const std::string> current, std::span<const std::string> requested) {
  std::vector<manifest::BuildVersion> wanted;
  for (const auto& text : requested) {
    if (auto build = manifest::parse_build_version(text)) wanted.push_back(std::move(*build));
  }
  std::vector<std::string> dropped;
  for (const auto& text : current) {
    auto build = manifest::parse_build_version(text);
    if (!build) continue;
    const bool kept = std::any_of(wanted.begin(), wanted.end(),
                                  [&](const manifest::BuildVersion& w) { return manifest::build_versions_equal(w, *build); });
    if (!kept) dropped.push_back(text);
  }
  return dropped;
}

std::expected<std::vector<archive::WriterEntry>, AppError> collect_package_entries_checked(
    const std::filesystem::path& source_folder, std::span<const PlannedPackageEntry> entries) {
  std::vector<archive::WriterEntry> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto checked = archive::check_entry_path(entry.archive_path); !checked) {
      return std::unexpected(
          archive_error_to_app_error(archive::archive_error::UnsafePath{entry.archive_path, checked.error()}));
    }
    std::filesystem::path relative;
    std::string_view rest = entry.relative_source;
    bool unsafe = rest.empty() || rest.front() == '/';
    while (!unsafe && !rest.empty()) {
      const auto slash = rest.find('/');
      const auto part = rest.substr(0, slash);
      if (part.empty() || part == "." || part == "..") unsafe = true;
      relative /= std::string(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (unsafe) {
      return std::unexpected(archive_error_to_app_error(archive::ArchiveError::invalid_input(
          fmt::format("{} is not a path inside the project folder", entry.relative_source))));
    }
    out.push_back(archive::WriterEntry{entry.archive_path, archive::FileSource{std::move(relative), source_folder}});
  }
  return out;
}

}  // namespace qv::backend
