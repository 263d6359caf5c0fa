#pragma once
// The list walks of the studio's package and version operations: which files a package shows,
// which of a version's game builds a change would drop, and the checked entries of a package build.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qv/archive/package.hpp"
#include "qv/archive/writer.hpp"
#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

// The path of each file entry that passes the manifest's relative-path rule, in entry order;
// folders and the manifest "quorvel.json" itself (ASCII case ignored) are passed over.
std::vector<std::string> package_file_list(std::span<const archive::PackageEntry> entries);

// Each of the version's current build texts that parses as a game build and has no equal in the
// requested list (1.0 equals 1 and 1.0.0); texts that do not parse are passed over.
std::vector<std::string> scan_version_builds(std::span<const std::string> current, std::span<const std::string> requested);

// One planned entry of a package build: its path in the archive and its source, relative to the
// project folder with "/" separators.
struct PlannedPackageEntry {
  std::string archive_path;
  std::string relative_source;
};

// Each archive path with its source: the relative source's "/"-separated parts below the folder,
// read by the writer without following links so that nothing outside the folder is packaged. A
// relative source that is absolute or holds "." or ".." parts, and the first archive path that
// fails the entry-path rule, end the walk with ARCHIVE_INVALID.
std::expected<std::vector<archive::WriterEntry>, AppError> collect_package_entries_checked(
    const std::filesystem::path& source_folder, std::span<const PlannedPackageEntry> entries);

}  // namespace qv::backend
