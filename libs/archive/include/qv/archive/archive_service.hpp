#pragma once
// The archive port the core calls, over the package reader, extraction, hashing and the lister.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/archive/error.hpp"
#include "qv/archive/extract.hpp"
#include "qv/archive/limits.hpp"
#include "qv/core_types/library/archive_port.hpp"

namespace qv::archive {

// One file of a package as package validation sees it (folders left out).
struct PackageFileInfo {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
};

// What package validation reports: its issues, the decoded manifest and whether no issue is an
// error.
struct PackageValidation {
  std::vector<core_types::ValidationIssue> issues;
  std::optional<manifest::Manifest> manifest;
  bool valid = false;
};

// The whole package check of the manifest library: entry limits, unsafe and colliding paths, the
// manifest, and its install rules against the files. The sizes are the ones the archive's directory
// declares; extraction holds the limits again against the bytes it actually writes.
PackageValidation validate_package_contents(std::string_view manifest_text, const std::vector<PackageFileInfo>& files,
                                            const core_types::InstallLimits& limits);

// The manifest reader's report as the core's issues.
PackageValidation parse_manifest_report(std::string_view manifest_text);

ArchiveLimits limits_from(const core_types::InstallLimits& limits);

// Archive errors as the core's: I/O through from_io_at_path, hash mismatches as corrupted files
// (named by the package's file name), an existing destination as a conflict, cancellation,
// invalid input as a validation error, anything else as an invalid package.
core_types::CoreError archive_error_to_core(const ArchiveError& error, const std::filesystem::path& package);

// The message, then ": " and the first error's message when there is one.
core_types::CoreError issues_to_core_error(std::string_view message, const std::vector<core_types::ValidationIssue>& issues);

// Absent: fine. Empty folder: removed. Anything in it: a conflict "{} is not empty".
core_types::CoreResult<void> check_destination_empty(const std::filesystem::path& destination);

core_types::CoreResult<std::vector<core_types::PackageFile>> to_package_files(const std::vector<ExtractedFile>& files);

class ArchiveService final : public core_types::ArchivePort {
 public:
  core_types::CoreResult<void> verify(const std::filesystem::path& package, const core_types::ExpectedHashes& expected) const override;
  core_types::CoreResult<manifest::Manifest> read_manifest(const std::filesystem::path& package) const override;
  core_types::CoreResult<core_types::ValidatedPackage> extract_validated(const std::filesystem::path& package,
                                                             const std::filesystem::path& destination,
                                                             const core_types::InstallLimits& limits,
                                                             const core_types::CancelFlag& cancel) const override;
  core_types::CoreResult<core_types::ArchiveListing> list_tree(const std::filesystem::path& package) const override;
  core_types::CoreResult<std::vector<core_types::PackageFile>> extract(const std::filesystem::path& package,
                                                           const std::filesystem::path& destination,
                                                           const core_types::InstallLimits& limits,
                                                           const core_types::CancelFlag& cancel) const override;
  core_types::CoreResult<void> remove_tree(const std::filesystem::path& folder) const override;

 private:
  ArchiveLimits limits_ = standard_limits();
};

}  // namespace qv::archive
