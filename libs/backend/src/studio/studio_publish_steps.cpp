#include "qv/backend/studio/studio_publish_steps.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "qv/archive/hash.hpp"
#include "qv/archive/package.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/studio/studio_upload_state.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

namespace fs = std::filesystem;

// Size and digests of the whole file in one streamed pass, read back through the one reader of
// the page's hashes.
std::expected<PackageHashes, AppError> hash_whole_file(const fs::path& path) {
  auto hashed = archive::hash_file_with_progress(path, [](std::uint64_t) {});
  if (!hashed) return std::unexpected(archive_error_to_app_error(std::move(hashed.error())));
  auto value = json::parse(archive::package_hashes_json(*hashed));
  if (!value) return std::unexpected(unexpected_data_shape(value.error()));
  return reshape_package_hashes(*value);
}

// A regular file, links followed.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_regular_file(status);
}

bool is_kept_name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::unexpected<AppError> mapped_core(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

archive::PackageHashes archive_hashes(const PackageHashes& hashes) {
  return archive::PackageHashes{core_types::digest_hex(hashes.sha256), core_types::digest_hex(hashes.blake3), hashes.size_bytes};
}

}  // namespace

std::expected<PackageInspection, AppError> inspect_upload_package(const fs::path& package) {
  PackageInspection info;
  // A package that does not open, or has no manifest that decodes cleanly, is published without
  // manifest data.
  if (auto opened = archive::open_package_archive(package, archive::standard_limits())) {
    if (auto text = archive::read_manifest_entry(*opened)) {
      auto outcome = manifest::parse_manifest_json(*text);
      if (outcome.valid && outcome.manifest) {
        info.version = outcome.manifest->version.to_string();
        info.builds = outcome.manifest->game.builds;
      }
    }
  }
  auto hashes = hash_whole_file(package);
  if (!hashes) return std::unexpected(std::move(hashes.error()));
  info.hashes = *hashes;
  return info;
}

std::string extra_file_name(const std::string& path) { return platform::utf8_lossy(fs::path(path).filename().string()); }

std::expected<std::vector<PreparedExtraFile>, AppError> prepare_extra_files(const std::vector<std::string>& paths) {
  if (paths.size() > kMaxVersionExtraFiles) {
    return std::unexpected(AppError{ErrorCode::Validation,
                                    fmt::format("A version can have at most {} extra files.", kMaxVersionExtraFiles),
                                    std::nullopt});
  }
  std::vector<PreparedExtraFile> out;
  std::set<std::string> seen;
  for (const auto& path : paths) {
    if (!is_regular_file_followed(path)) {
      return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("File not found: {}", path), std::nullopt});
    }
    const std::string name = extra_file_name(path);
    if (!seen.insert(platform::to_lower(name)).second) {
      return std::unexpected(AppError{ErrorCode::Validation,
                                      fmt::format("Two extra files are named {}. Rename one of them.", name),
                                      std::nullopt});
    }
    auto hashes = hash_whole_file(path);
    if (!hashes) return std::unexpected(std::move(hashes.error()));
    out.push_back(PreparedExtraFile{path, *hashes});
  }
  return out;
}

std::expected<PublishInputs, AppError> package_check_step(const fs::path& package,
                                                             const std::vector<std::string>& extra_paths) {
  auto info = inspect_upload_package(package);
  if (!info) return std::unexpected(std::move(info.error()));
  auto extras = prepare_extra_files(extra_paths);
  if (!extras) return std::unexpected(std::move(extras.error()));
  return PublishInputs{std::move(*info), std::move(*extras)};
}

namespace {

// Runs of white space become one blank.
std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool in_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decode_utf8(text, pos);
    if (platform::is_white_space(c)) {
      if (!in_blank) out.push_back(' ');
      in_blank = true;
      continue;
    }
    in_blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::vector<std::string> select_version_builds(const GameBuildList& builds,
                                               const std::optional<manifest::GameBuilds>& requirement) {
  std::vector<std::string> out;
  if (!requirement) {
    out = builds.exact;
    out.insert(out.end(), builds.ranges.begin(), builds.ranges.end());
    return out;
  }
  for (const auto& exact : builds.exact) {
    auto parsed = manifest::parse_build_version(exact);
    if (parsed && manifest::builds_match(*requirement, *parsed)) continue;
    out.push_back(exact);
  }
  const std::string declared = collapse_blanks(requirement->to_string());
  for (const auto& range : builds.ranges) {
    if (collapse_blanks(range) == declared) continue;
    out.push_back(range);
  }
  return out;
}

std::string extra_file_name_key(std::string_view name) {
  std::string replaced;
  bool in_run = false;
  for (unsigned char c : name) {
    if (is_kept_name_char(c)) {
      replaced.push_back(static_cast<char>(c));
      in_run = false;
    } else if (!in_run) {
      replaced.push_back('_');
      in_run = true;
    }
  }
  if (replaced.size() > kExtraFileNameKeyBytes) replaced.erase(0, replaced.size() - kExtraFileNameKeyBytes);
  return platform::to_lower(replaced);
}

std::expected<std::vector<std::string>, AppError> check_extra_file_limit(const std::vector<DraftFile>& draft_files,
                                                                         const std::vector<std::string>& new_names) {
  std::set<std::string> replacing;
  for (const auto& name : new_names) replacing.insert(extra_file_name_key(name));
  std::vector<std::string> to_delete;
  std::vector<std::string> kept;
  for (const auto& file : draft_files) {
    if (file.role != "optional") continue;
    if (file.state == "uploading" || replacing.contains(platform::to_lower(file.filename))) {
      to_delete.push_back(file.id);
    } else {
      kept.push_back(file.filename);
    }
  }
  if (kept.size() + new_names.size() > kMaxVersionExtraFiles) {
    std::string listed;
    for (const auto& name : kept) {
      if (!listed.empty()) listed += ", ";
      listed += name;
    }
    return std::unexpected(AppError{
        ErrorCode::Validation,
        fmt::format("The draft of this version already has {} extra files ({}), and a version can have at most {}. "
                    "Remove some under Versions first, or attach fewer.",
                    kept.size(), listed, kMaxVersionExtraFiles),
        std::nullopt});
  }
  return to_delete;
}

std::expected<UploadState, AppError> upload_start_step(std::vector<PreparedExtraFile> extra_files, PublishDraft draft,
                                                       std::string package_path, PackageHashes package_hashes,
                                                       std::shared_ptr<net::UploadManager> manager) {
  std::vector<std::string> registered;
  // A failed registration cancels the extra files' uploads made before it: the service is asked to
  // drop them, and they stay in the manager as failed ("Upload cancelled"), so the creator sees
  // what became of them. Their results do not change the answer.
  auto undo = [&](core_types::CoreError error) {
    for (const auto& id : registered) (void)manager->cancel(id);
    return mapped_core(std::move(error));
  };
  for (const auto& extra : extra_files) {
    auto id = net::prepare_package_upload(manager, draft.version_id, extra.path, archive_hashes(extra.hashes),
                                          net::UploadRole::Optional);
    if (!id) return undo(std::move(id.error()));
    registered.push_back(std::move(*id));
  }
  auto package_id = net::prepare_package_upload(manager, draft.version_id, package_path, archive_hashes(package_hashes),
                                                net::UploadRole::Primary);
  if (!package_id) return undo(std::move(package_id.error()));
  auto progress = manager->progress(*package_id);
  if (!progress) return mapped_core(std::move(progress.error()));
  return build_upload_status(*progress, manager->snapshot());
}

}  // namespace qv::backend
