#pragma once
// Checking a whole package: its entry list under the limits, its manifest, and its install rules
// against its files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"

namespace qv::manifest {

// One entry of a package as the caller lists it; a path ending in "/" or "\" names a folder.
struct PackageEntry {
  std::string path;
  std::uint64_t size = 0;                        // unpacked bytes
  std::optional<std::uint64_t> compressed_size;  // absent for files on disk
};

struct PackageLimits {
  std::uint64_t max_entries = 200'000;
  std::uint64_t max_unpacked_bytes = 34'359'738'368;   // 32 GiB
  std::uint64_t max_compressed_bytes = 8'589'934'592;  // 8 GiB
  std::uint64_t max_compression_ratio = 200;
};

struct PackageEntryCheck {
  std::vector<PackageFile> files;
  IssueList issues;
};

// The whole check of one package.
ManifestOutcome validate_package(std::string_view manifest_bytes, std::span<const PackageEntry> entries,
                                 const PackageLimits& limits = {});
// The entry list alone: limits, unsafe and colliding paths, the manifest entry. Yields the files.
PackageEntryCheck check_package_entries(std::span<const PackageEntry> entries,
                                        const PackageLimits& limits = {});
// A valid manifest against the package files.
IssueList validate_install_rules(const Manifest& manifest, std::span<const PackageFile> files);
// The installs that the chosen values produce against the app's reserved folder and the native
// entry points.
IssueList check_native_install_rules(const Manifest& manifest, const OptionValues& values,
                                     std::span<const PackageFile> files);
// A last segment with the extension asi, dll, exe, sys, ocx, scr, com or cpl (any letter case).
bool is_native_code_file(std::string_view path);

}  // namespace qv::manifest
