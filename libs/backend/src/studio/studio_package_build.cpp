#include "qv/backend/studio/studio_package_build.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "qv/archive/writer.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/studio/studio_list_steps.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

AppError refused(const PackagePlan& plan) {
  return AppError{ErrorCode::Validation, "Fix the errors before building the package.", field_errors_to_json(plan.issues)};
}

std::expected<std::vector<FolderEntry>, AppError> listing_for(std::string_view folder, const json::JsonValue& manifest) {
  if (is_launch_method(manifest)) return std::vector<FolderEntry>{};
  return scan_package_folder(std::filesystem::path(std::string(folder)));
}

}  // namespace

std::filesystem::path studio_build_folder(const std::filesystem::path& data_folder) { return data_folder / "studio" / "builds"; }

std::expected<PackageBuild, AppError> build_package_file(std::string_view folder, const PackagePlan& plan,
                                                         const std::filesystem::path& build_folder) {
  if (!plan.manifest_text ||
      std::ranges::any_of(plan.issues, [](const PackageIssue& issue) { return issue.severity == core_types::IssueSeverity::Error; })) {
    return std::unexpected(refused(plan));
  }
  const auto manifest = json::parse(*plan.manifest_text);
  const json::Object* object = manifest ? manifest->as_object() : nullptr;
  const json::JsonValue* id = object != nullptr ? object->find("id") : nullptr;
  const json::JsonValue* version = object != nullptr ? object->find("version") : nullptr;
  if (id == nullptr || !id->is_string() || version == nullptr || !version->is_string()) return std::unexpected(refused(plan));
  const std::string_view id_text = *id->as_string();
  const auto slash = id_text.find('/');
  const std::string slug(slash == std::string_view::npos ? id_text : id_text.substr(slash + 1));
  const std::string& version_text = *version->as_string();
  const std::string file_name = fmt::format("{}-{}.qorv", slug, version_text);
  // The plan's rules keep both parts to one plain name; a name that would still reach another
  // folder is never written.
  if (file_name.find('/') != std::string::npos || file_name.find('\0') != std::string::npos) return std::unexpected(refused(plan));

  std::vector<PlannedPackageEntry> planned;
  planned.reserve(plan.files.size());
  for (const auto& file : plan.files) planned.push_back(PlannedPackageEntry{file.archive_path, file.source});
  auto entries = collect_package_entries_checked(std::filesystem::path(std::string(folder)), planned);
  if (!entries) return std::unexpected(std::move(entries.error()));

  std::error_code ec;
  std::filesystem::create_directories(build_folder, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  const std::filesystem::path destination = build_folder / file_name;
  auto written = archive::write_package(*plan.manifest_text, std::move(*entries), destination, archive::WriteOptions{});
  if (!written) return std::unexpected(archive_error_to_app_error(std::move(written.error())));
  return PackageBuild{platform::utf8_lossy(destination.native()),
                      written->hashes.sha256,
                      written->hashes.size_bytes,
                      static_cast<std::uint32_t>(written->files_count),
                      plan.issues,
                      version_text};
}

std::expected<std::vector<PackageIssue>, AppError> check_studio_package(std::string_view folder, std::span<const RootMapping> mappings,
                                                                        const json::JsonValue& manifest,
                                                                        const std::optional<std::string>& handle) {
  auto listing = listing_for(folder, manifest);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return plan_package_files(*listing, mappings, manifest, handle).issues;
}

std::expected<PackageBuild, AppError> build_studio_package(std::string_view folder, std::span<const RootMapping> mappings,
                                                           const json::JsonValue& manifest, const std::filesystem::path& build_folder,
                                                           const std::optional<std::string>& handle) {
  const std::string_view trimmed = platform::trim(folder);
  auto listing = listing_for(trimmed, manifest);
  if (!listing) return std::unexpected(std::move(listing.error()));
  const auto plan = plan_package_files(*listing, mappings, manifest, handle);
  return build_package_file(trimmed, plan, build_folder);
}

}  // namespace qv::backend
