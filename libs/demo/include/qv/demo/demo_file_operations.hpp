#pragma once
// The demo's real file work, each a plain blocking function that a demo operation runs off the
// task threads (run_demo_file_work) and awaits: reading picked packages and pictures, checking
// and building a creator's package, and clearing the demo's own build cache. They keep no state
// and change nothing in the demo state; the operations do that after a success.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/archive/limits.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::demo {

using backend::AppError;

// "<demo data>/studio/builds".
std::filesystem::path demo_build_cache_folder(const std::filesystem::path& data_dir);

// Deletes the build cache folder (`demo_build_cache_folder`) with everything in it and answers the
// bytes its files took, as the maintenance's folder clearing does; 0 when it does not exist. Never
// fails (a partial removal is logged).
std::uint64_t demo_clear_build_cache(const std::filesystem::path& build_folder);

struct DemoPackageListing {
  archive::ArchiveListing tree;
  std::optional<std::string> manifest;  // present exactly when the tree has a root "quorvel.json"
};
// The archive's tree and, when a root "quorvel.json" file exists, its bytes. Archive errors are
// ARCHIVE_INVALID with the archive error's text. The file install's demo calls this reader
// `read_demo_archive`.
std::expected<DemoPackageListing, AppError> demo_read_package_listing(const std::filesystem::path& path);

// The bytes of the package's root "quorvel.json" (`read_demo_package_manifest` to the studio's
// publish).
std::expected<std::string, AppError> demo_read_package_manifest(const std::filesystem::path& path);

struct DemoTestPackage {
  std::string manifest;
  std::uint64_t files = 0;  // file entries at every depth, the manifest included
};
// The test install's blocking read.
std::expected<DemoTestPackage, AppError> demo_read_test_package(const std::filesystem::path& path);
// The same read under the name the test install gives it.
inline std::expected<DemoTestPackage, AppError> demo_read_test_package_task(const std::filesystem::path& path) {
  return demo_read_test_package(path);
}

// The package plan's issues for the folder (not looked at for a launcher package); the studio's
// check calls it `check_demo_package_folder`.
std::expected<std::vector<backend::PackageIssue>, AppError> demo_check_package_folder(
    const std::filesystem::path& folder, const std::vector<archive::RootMapping>& mappings, const json::JsonValue& manifest,
    const std::optional<std::string>& handle);

// The folder planned as the check does, then written as a package into the build cache folder.
std::expected<backend::PackageBuild, AppError> demo_build_package(const std::filesystem::path& folder,
                                                                  const std::vector<archive::RootMapping>& mappings,
                                                                  const std::filesystem::path& build_folder,
                                                                  const std::optional<std::string>& handle,
                                                                  const json::JsonValue& manifest);

// The same build as the package build operation's blocking task names it, with its arguments in
// that order: the trimmed folder, the mappings, the manifest, the builds folder and the handle.
inline std::expected<backend::PackageBuild, AppError> demo_build_package_task(
    const std::filesystem::path& folder, const std::vector<archive::RootMapping>& mappings, const json::JsonValue& manifest,
    const std::filesystem::path& builds_folder, const std::optional<std::string>& handle) {
  return demo_build_package(folder, mappings, builds_folder, handle, manifest);
}

inline constexpr std::uint64_t kDemoMaxImageBytes = 5'242'880;

struct DemoImage {
  std::vector<std::uint8_t> bytes;
  std::string mime;  // "image/png", "image/jpeg", "image/gif" or "image/webp"
};
// A picked picture of at most 5 MiB, its type told by its first bytes (the name plays no part);
// the media operations' load_demo_media_file.
std::expected<DemoImage, AppError> demo_read_media_image(const std::filesystem::path& path);

}  // namespace qv::demo
