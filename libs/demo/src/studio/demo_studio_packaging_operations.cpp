// The studio's packaging in the demo: the folder scan, the package check, the package build and
// the test install. They work on the real disk with the studio's own routines, behind the light
// present-user gate (no creator role asked, offline grace allowed), and change no demo state: the
// build only writes its package into "<demo data>/studio/builds", and the test install's job puts
// the package into the library when it ends. All file work runs off the task threads with no lock
// held.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/shared/path_names.hpp"
#include "qv/backend/shared/slug.hpp"
#include "qv/backend/studio/studio_folder.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_blocking.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_package_summary.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

// The handle that a package id must start with: the demo account's (none for the new player).
std::optional<std::string> studio_packaging_handle(const DemoBackend& backend) {
  auto locked = backend.lock_state();
  return locked->sign_in_user.handle;
}

// The slug of a test-installed package: the id's part after its first "/", else the name's slug.
std::string studio_test_install_slug(const DemoPackageSummary& summary) {
  if (summary.id) return summary.id->substr(summary.id->find('/') + 1);
  return backend::slugify(summary.name);
}

}  // namespace

AsyncResult<std::vector<backend::FolderEntry>> DemoBackend::studio_folder_scan(std::string folder) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  std::filesystem::path picked{std::string(platform::trim(folder))};
  auto work = run_demo_file_work<std::vector<backend::FolderEntry>>(
      *this, [picked = std::move(picked)] { return backend::scan_package_folder(picked); });
  auto listing = co_await std::move(work);
  co_return listing;
}

AsyncResult<std::vector<backend::PackageIssue>> DemoBackend::studio_validate(std::string folder,
                                                                            std::vector<archive::RootMapping> mapping,
                                                                            json::JsonValue manifest) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  auto handle = studio_packaging_handle(*this);
  // The folder as the command resolved it: a name may begin or end with a blank.
  std::filesystem::path picked{std::move(folder)};
  // demo_check_package_folder, as the demo's file operations name it (the validation's own account
  // calls it check_demo_package_folder).
  auto work = run_demo_file_work<std::vector<backend::PackageIssue>>(
      *this, [picked = std::move(picked), mapping = std::move(mapping), manifest = std::move(manifest),
              handle = std::move(handle)] { return demo_check_package_folder(picked, mapping, manifest, handle); });
  auto issues = co_await std::move(work);
  co_return issues;
}

AsyncResult<backend::PackageBuild> DemoBackend::studio_build_package(std::string folder,
                                                                    std::vector<archive::RootMapping> mapping,
                                                                    json::JsonValue manifest) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  auto handle = studio_packaging_handle(*this);
  std::filesystem::path picked{std::string(platform::trim(folder))};
  std::filesystem::path builds = demo_build_cache_folder(shared()->data_dir);
  auto work = run_demo_file_work<backend::PackageBuild>(
      *this, [picked = std::move(picked), mapping = std::move(mapping), manifest = std::move(manifest),
              builds = std::move(builds), handle = std::move(handle)] {
        return demo_build_package_task(picked, mapping, manifest, builds, handle);
      });
  auto built = co_await std::move(work);
  co_return built;
}

AsyncResult<backend::JobStarted> DemoBackend::studio_test_install(std::string package_path) {
  if (auto present = require_present_user(); !present) co_return std::unexpected(std::move(present.error()));
  const std::string trimmed(platform::trim(package_path));
  const std::filesystem::path package(trimmed);
  {
    // Only a regular file is opened: a folder, a missing path or a device is "not found".
    std::error_code ec;
    const auto status = std::filesystem::status(package, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
      co_return std::unexpected(demo_error(ErrorCode::NotFound, fmt::format("Package not found: {}", trimmed)));
    }
  }
  auto work = run_demo_file_work<DemoTestPackage>(*this, [package] { return demo_read_test_package_task(package); });
  auto read = co_await std::move(work);
  if (!read) co_return std::unexpected(std::move(read.error()));

  const std::string fallback_name = title_from_slug(backend::slugify(backend::file_stem_lossy(package)));
  auto summary = demo_package_summary(read->manifest, fallback_name);
  if (!summary) co_return std::unexpected(std::move(summary.error()));

  std::string ref = fmt::format("local/{}", studio_test_install_slug(*summary));
  std::error_code size_ec;
  const auto size = std::filesystem::file_size(package, size_ec);
  const std::uint64_t size_bytes = size_ec ? 0 : size;
  const auto files = static_cast<std::uint32_t>(std::min<std::uint64_t>(read->files, UINT32_MAX));
  DemoMod mod = DemoState::add_local_mod(*this, std::move(ref), fmt::format("{} (Local build)", summary->name),
                                         summary->version, summary->kind, size_bytes, files);
  co_return backend::JobStarted{start_demo_install_job(*this, std::move(mod))};
}

}  // namespace qv::demo
