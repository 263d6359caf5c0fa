// Registering one file of a version for upload: the checks against the hashes and the limits, the
// start request, the new entry and its task.
#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "qv/net/uploads/upload_manager.hpp"

namespace qv::net {
namespace {

constexpr std::uint64_t kExtraFileLimit = 512ull << 20;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The checks made before anything is sent; the first failing one answers.
core_types::CoreResult<void> check_upload_file(const std::string& name, std::uint64_t size, UploadRole role,
                                         std::uint64_t largest_package) {
  const std::string lower = ascii_lower(name);
  const auto dot = lower.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : lower.substr(dot + 1);
  if (role == UploadRole::Optional) {
    const std::uint64_t limit = std::min(largest_package, kExtraFileLimit);
    if (size > limit) {
      return std::unexpected(
          core_types::CoreError::validation(fmt::format("{}: extra files are limited to {} MiB.", name, limit >> 20)));
    }
    static constexpr std::array<std::string_view, 9> allowed{"zip", "pdf", "txt", "md", "ini",
                                                             "json", "png", "jpg", "jpeg"};
    if (std::find(allowed.begin(), allowed.end(), extension) == allowed.end()) {
      return std::unexpected(
          core_types::CoreError::validation(fmt::format("{}: extra files must be {}.", name, kExtraFileTypes)));
    }
    return {};
  }
  if (size > largest_package) {
    const double gib = static_cast<double>(size) / static_cast<double>(1ull << 30);
    return std::unexpected(core_types::CoreError::validation(
        fmt::format("Packages are limited to {} GiB; this one is {:.1f} GiB.", largest_package >> 30, gib)));
  }
  if (extension != "zip" && extension != "qorv") {
    return std::unexpected(core_types::CoreError::validation("Packages must be .qorv or .zip files."));
  }
  return {};
}

}  // namespace

core_types::CoreResult<std::string> prepare_package_upload(const std::shared_ptr<UploadManager>& manager,
                                                     const std::string& version_id,
                                                     const std::filesystem::path& path,
                                                     const archive::PackageHashes& hashes, UploadRole role) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(core_types::CoreError::from_io_at_path(path.string(), ec));
  const std::string name = upload_file_name(path);
  if (size != hashes.size_bytes) {
    return std::unexpected(core_types::CoreError::hash_mismatch(name, fmt::format("{} bytes", hashes.size_bytes),
                                                          fmt::format("{} bytes", size)));
  }
  if (auto checked = check_upload_file(name, size, role, manager->config().largest_package); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const std::string sha256 = ascii_lower(hashes.sha256);

  auto started = start_version_upload_blocking(manager->deps().tasks, manager->client(), version_id,
                                               UploadStartRequest{name, size, sha256, role});
  if (!started) return std::unexpected(core_error_from_net(std::move(started.error())));

  PersistedUpload upload;
  upload.upload_id = started->upload_id;
  upload.version_id = version_id;
  upload.size = size;
  upload.phase = UploadPhase::Uploading;
  upload.package_path = path;
  upload.sha256 = sha256;
  upload.part_size = started->part_size;
  upload.role = role;
  const std::string id = upload.upload_id;
  manager->insert_registered(std::move(upload));
  manager->republish_entry(id);
  manager->start_task(id, std::move(*started));
  return id;
}

}  // namespace qv::net
