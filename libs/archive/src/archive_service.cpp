#include "qv/archive/archive_service.hpp"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <unistd.h>

#include "qv/archive/hash.hpp"
#include "qv/archive/legacy.hpp"
#include "qv/archive/package.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/library/manifest_summary.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "archive_names.hpp"

namespace qv::archive {

using detail::shown;

namespace {

using core_types::CoreError;
using core_types::CoreResult;

std::string display_name(const std::filesystem::path& package) {
  const auto name = package.filename();
  return name.empty() ? shown(package) : shown(name);
}

}  // namespace

ArchiveLimits limits_from(const core_types::InstallLimits& limits) {
  return ArchiveLimits{limits.max_archive_bytes, limits.max_expanded_bytes, limits.max_entries, limits.max_ratio, kMiB,
                       kMiB};
}

PackageValidation parse_manifest_report(std::string_view manifest_text) {
  auto outcome = manifest::parse_manifest_json(manifest_text);
  PackageValidation report;
  report.issues = core_types::to_validation_issues(outcome.issues);
  report.manifest = std::move(outcome.manifest);
  report.valid = outcome.valid;
  return report;
}

PackageValidation validate_package_contents(std::string_view manifest_text, const std::vector<PackageFileInfo>& files,
                                            const core_types::InstallLimits& limits) {
  std::vector<manifest::PackageEntry> entries;
  entries.reserve(files.size());
  for (const auto& f : files) {
    entries.push_back({f.path, f.size, f.compressed_size});
  }
  const manifest::PackageLimits package_limits{limits.max_entries, limits.max_expanded_bytes, limits.max_archive_bytes,
                                               limits.max_ratio};
  auto outcome = manifest::validate_package(manifest_text, entries, package_limits);
  PackageValidation report;
  report.issues = core_types::to_validation_issues(outcome.issues);
  report.manifest = std::move(outcome.manifest);
  report.valid = outcome.valid;
  return report;
}

CoreError archive_error_to_core(const ArchiveError& error, const std::filesystem::path& package) {
  if (const auto* io = error.get_if<archive_error::Io>()) return CoreError::from_io_at_path(io->path, io->error);
  if (const auto* hash = error.get_if<archive_error::HashMismatch>()) {
    return CoreError::hash_mismatch(display_name(package), hash->expected, hash->actual);
  }
  if (const auto* exists = error.get_if<archive_error::DestinationExists>()) {
    return CoreError::conflict(fmt::format("{} already exists", exists->path));
  }
  if (error.is<archive_error::Cancelled>()) return CoreError::cancelled();
  if (const auto* input = error.get_if<archive_error::InvalidInput>()) return CoreError::validation(input->message);
  return CoreError::archive_invalid(error.message());
}

CoreError issues_to_core_error(std::string_view message, const std::vector<core_types::ValidationIssue>& issues) {
  std::string text(message);
  const auto first = std::find_if(issues.begin(), issues.end(),
                                  [](const core_types::ValidationIssue& i) { return i.severity == core_types::IssueSeverity::Error; });
  if (first != issues.end()) text += ": " + first->message;
  return CoreError::validation(std::move(text), issues);
}

CoreResult<void> check_destination_empty(const std::filesystem::path& destination) {
  DIR* dir = ::opendir(destination.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return {};
    return std::unexpected(CoreError::from_io_at_path(shown(destination), errno_code(errno)));
  }
  bool empty = true;
  errno = 0;
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view name = ent->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  const int read_error = errno;
  ::closedir(dir);
  if (!empty || read_error != 0) {
    return std::unexpected(CoreError::conflict(fmt::format("{} is not empty", shown(destination))));
  }
  if (::rmdir(destination.c_str()) != 0) {
    return std::unexpected(CoreError::from_io_at_path(shown(destination), errno_code(errno)));
  }
  return {};
}

CoreResult<std::vector<core_types::PackageFile>> to_package_files(const std::vector<ExtractedFile>& files) {
  std::vector<core_types::PackageFile> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    if (auto ok = manifest::check_relative_path(f.path); !ok) {
      return std::unexpected(CoreError::archive_invalid(fmt::format("{}: {}", f.path, ok.error().to_string())));
    }
    std::optional<core_types::Digest> digest;
    if (!f.sha256.empty()) {
      auto parsed = core_types::parse_sha256_hex(f.sha256);
      if (!parsed) return std::unexpected(parsed.error());
      digest = *parsed;
    }
    out.push_back(core_types::PackageFile{f.path, f.size, digest});
  }
  return out;
}

CoreResult<void> ArchiveService::verify(const std::filesystem::path& package, const core_types::ExpectedHashes& expected) const {
  const std::string sha = core_types::digest_hex(expected.sha256);
  std::optional<std::string> b3;
  if (expected.blake3) b3 = core_types::digest_hex(*expected.blake3);
  auto ok = verify_file_hashes(package, expected.size, sha, b3 ? std::optional<std::string_view>(*b3) : std::nullopt);
  if (!ok) return std::unexpected(archive_error_to_core(ok.error(), package));
  return {};
}

CoreResult<manifest::Manifest> ArchiveService::read_manifest(const std::filesystem::path& package) const {
  auto opened = open_package_archive(package, limits_);
  if (!opened) return std::unexpected(archive_error_to_core(opened.error(), package));
  auto text = read_manifest_entry(*opened);
  if (!text) return std::unexpected(archive_error_to_core(text.error(), package));
  auto report = parse_manifest_report(*text);
  if (report.manifest && report.valid) return std::move(*report.manifest);
  return std::unexpected(issues_to_core_error("The package manifest is invalid", report.issues));
}

CoreResult<core_types::ValidatedPackage> ArchiveService::extract_validated(const std::filesystem::path& package,
                                                                     const std::filesystem::path& destination,
                                                                     const core_types::InstallLimits& limits,
                                                                     const core_types::CancelFlag& cancel) const {
  if (cancel.load()) return std::unexpected(CoreError::cancelled());
  if (auto ok = check_destination_empty(destination); !ok) return std::unexpected(ok.error());
  auto opened = open_package_archive(package, limits_from(limits));
  if (!opened) return std::unexpected(archive_error_to_core(opened.error(), package));
  auto text = read_manifest_entry(*opened);
  if (!text) return std::unexpected(archive_error_to_core(text.error(), package));

  std::vector<PackageFileInfo> files;
  for (const auto& e : opened->entries()) {
    if (!e.is_dir) files.push_back({e.path, e.size, e.compressed_size});
  }
  PackageValidation report = validate_package_contents(*text, files, limits);
  const bool has_error = std::any_of(report.issues.begin(), report.issues.end(),
                                     [](const auto& i) { return i.severity == core_types::IssueSeverity::Error; });
  if (has_error || !report.valid) return std::unexpected(issues_to_core_error("The package is invalid", report.issues));

  auto extracted = archive::extract_package(*opened, destination, &cancel);
  if (!extracted) return std::unexpected(archive_error_to_core(extracted.error(), package));
  if (!report.manifest) return std::unexpected(CoreError::internal("validated package without a manifest"));
  auto package_files = to_package_files(extracted->files);
  if (!package_files) return std::unexpected(package_files.error());
  auto digest_text = hash_file(package);
  if (!digest_text) return std::unexpected(archive_error_to_core(digest_text.error(), package));
  auto digest = core_types::parse_sha256_hex(*digest_text);
  if (!digest) return std::unexpected(digest.error());
  return core_types::ValidatedPackage{std::move(*report.manifest), std::move(*package_files), *digest};
}

CoreResult<core_types::ArchiveListing> ArchiveService::list_tree(const std::filesystem::path& package) const {
  auto listing = list_archive_tree(package, limits_);
  if (!listing) return std::unexpected(archive_error_to_core(listing.error(), package));
  return core_types::ArchiveListing{std::move(listing->nodes), listing->has_manifest};
}

CoreResult<std::vector<core_types::PackageFile>> ArchiveService::extract(const std::filesystem::path& package,
                                                                   const std::filesystem::path& destination,
                                                                   const core_types::InstallLimits& limits,
                                                                   const core_types::CancelFlag& cancel) const {
  if (cancel.load()) return std::unexpected(CoreError::cancelled());
  if (auto ok = check_destination_empty(destination); !ok) return std::unexpected(ok.error());
  auto opened = open_package_archive(package, limits_from(limits));
  if (!opened) return std::unexpected(archive_error_to_core(opened.error(), package));
  auto extracted = archive::extract_package(*opened, destination, &cancel);
  if (!extracted) return std::unexpected(archive_error_to_core(extracted.error(), package));
  return to_package_files(extracted->files);
}

CoreResult<void> ArchiveService::remove_tree(const std::filesystem::path& folder) const {
  if (auto ec = remove_folder_tree(folder)) return std::unexpected(CoreError::from_io_at_path(shown(folder), ec));
  return {};
}

}  // namespace qv::archive
