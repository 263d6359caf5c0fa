// The demo's file work. It reads the archives and pictures the user picks, checks and builds a
// creator's package with the studio's own routines, and clears the demo's build cache. Every
// archive is opened under the same fixed limits; nothing is extracted or hashed.
#include "qv/demo/demo_file_operations.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "qv/archive/limits.hpp"
#include "qv/archive/package.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/studio/image_mime.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

namespace fs = std::filesystem;

namespace {

AppError file_archive_error(archive::ArchiveError error) { return backend::archive_error_to_app_error(std::move(error)); }

}  // namespace

fs::path demo_build_cache_folder(const fs::path& data_dir) { return backend::studio_build_folder(data_dir); }

std::uint64_t demo_clear_build_cache(const fs::path& build_folder) { return backend::clear_folder(build_folder); }

std::expected<DemoPackageListing, AppError> demo_read_package_listing(const fs::path& path) {
  const auto limits = archive::standard_limits();
  auto tree = archive::list_archive_tree(path, limits);
  if (!tree) return std::unexpected(file_archive_error(std::move(tree.error())));
  if (!tree->has_manifest) return DemoPackageListing{std::move(*tree), std::nullopt};
  auto opened = archive::open_package_archive(path, limits);
  if (!opened) return std::unexpected(file_archive_error(std::move(opened.error())));
  auto manifest = archive::read_manifest_entry(*opened);
  if (!manifest) return std::unexpected(file_archive_error(std::move(manifest.error())));
  return DemoPackageListing{std::move(*tree), std::move(*manifest)};
}

std::expected<std::string, AppError> demo_read_package_manifest(const fs::path& path) {
  auto opened = archive::open_package_archive(path, archive::standard_limits());
  if (!opened) return std::unexpected(file_archive_error(std::move(opened.error())));
  auto manifest = archive::read_manifest_entry(*opened);
  if (!manifest) return std::unexpected(file_archive_error(std::move(manifest.error())));
  return std::move(*manifest);
}

std::expected<DemoTestPackage, AppError> demo_read_test_package(const fs::path& path) {
  auto opened = archive::open_package_archive(path, archive::standard_limits());
  if (!opened) return std::unexpected(file_archive_error(std::move(opened.error())));
  const auto files = static_cast<std::uint64_t>(
      std::ranges::count_if(opened->entries(), [](const archive::PackageEntry& entry) { return !entry.is_dir; }));
  auto manifest = archive::read_manifest_entry(*opened);
  if (!manifest) return std::unexpected(file_archive_error(std::move(manifest.error())));
  return DemoTestPackage{std::move(*manifest), files};
}

std::expected<std::vector<backend::PackageIssue>, AppError> demo_check_package_folder(
    const fs::path& folder, const std::vector<archive::RootMapping>& mappings, const json::JsonValue& manifest,
    const std::optional<std::string>& handle) {
  return backend::check_studio_package(folder.string(), mappings, manifest, handle);
}

std::expected<backend::PackageBuild, AppError> demo_build_package(const fs::path& folder,
                                                                  const std::vector<archive::RootMapping>& mappings,
                                                                  const fs::path& build_folder,
                                                                  const std::optional<std::string>& handle,
                                                                  const json::JsonValue& manifest) {
  return backend::build_studio_package(folder.string(), mappings, manifest, build_folder, handle);
}

std::expected<DemoImage, AppError> demo_read_media_image(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    return std::unexpected(demo_error(backend::ErrorCode::NotFound, fmt::format("Image not found: {}", path.string())));
  }
  if (!fs::is_regular_file(status)) return std::unexpected(demo_error(backend::ErrorCode::Validation, "Pick an image file."));
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(backend::app_error_from_io(ec));
  if (size > kDemoMaxImageBytes) {
    return std::unexpected(demo_error(backend::ErrorCode::Validation, "Images can be at most 5 MB."));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(backend::app_error_from_io(std::error_code(errno, std::generic_category())));
  // The whole file as its size said, and no more: a file that grew since is not read past the
  // size that passed the limit.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  while (bytes.size() < size) {
    const auto wanted = static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof chunk, size - bytes.size()));
    if (!in.read(chunk, wanted) && in.gcount() == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return std::unexpected(backend::app_error_from_io(std::error_code(EIO, std::generic_category())));
  auto mime = backend::sniff_image_mime(bytes);
  if (!mime) return std::unexpected(demo_error(backend::ErrorCode::Validation, "Use a PNG, JPEG, GIF or WebP image."));
  return DemoImage{std::move(bytes), std::string(*mime)};
}

}  // namespace qv::demo
