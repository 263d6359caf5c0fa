#pragma once
// The local work of publishing a studio version: inspecting and hashing the package and its extra
// files (the first blocking step), choosing which game builds to add, deciding which files of a
// reused draft go, and registering one upload per file with the upload manager (the second
// blocking step, all or nothing).
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/game_build_list.hpp"
#include "qv/backend/studio/package_hashes.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::net {
class UploadManager;
}

namespace qv::backend {

inline constexpr std::size_t kMaxVersionExtraFiles = 5;
// Names of extra files are compared by their last 120 bytes once normalised.
inline constexpr std::size_t kExtraFileNameKeyBytes = 120;

// Named for good: the two blocking steps are package_check_step and upload_start_step, over
// PackageInspection and PreparedExtraFile, as the steps themselves are defined (what each is given,
// the order of its work, how the second cleans up after a failed registration). Where the publish
// road is told as a whole they go by inspect_publish_inputs and register_version_uploads, over
// UploadPackageInfo and ExtraUploadFile: the same two steps and records, not others.

// What publishing learns of the package: a usable manifest's version and "builds", and the hashes.
struct PackageInspection {
  std::optional<std::string> version;
  std::optional<manifest::GameBuilds> builds;
  PackageHashes hashes;
};

// One extra file of a version, checked and hashed.
struct PreparedExtraFile {
  std::string path;
  PackageHashes hashes;
  friend bool operator==(const PreparedExtraFile&, const PreparedExtraFile&) = default;
};

struct PublishInputs {
  PackageInspection package;
  std::vector<PreparedExtraFile> extra_files;
};

// Opens the package under the standard limits and reads its manifest, keeping the version and
// builds only when the manifest decodes without an error; a file that is no readable package is
// no failure. Always hashes the whole file in one streamed pass: ARCHIVE_INVALID when it can't.
std::expected<PackageInspection, AppError> inspect_upload_package(const std::filesystem::path& package);

// More than 5 paths: VALIDATION "A version can have at most 5 extra files." before any file is
// touched. Then in order: NOT_FOUND "File not found: {}" for anything but a regular file,
// VALIDATION "Two extra files are named {}. Rename one of them." for a name seen before (Unicode
// lower case), and each file hashed.
std::expected<std::vector<PreparedExtraFile>, AppError> prepare_extra_files(const std::vector<std::string>& paths);

// The first blocking step: the package first, then the extra files.
std::expected<PublishInputs, AppError> package_check_step(const std::filesystem::path& package,
                                                             const std::vector<std::string>& extra_paths);

// The builds to send as "addBuilds": the typed builds and ranges the manifest's own "builds" does
// not already cover, exact builds first.
std::vector<std::string> select_version_builds(const GameBuildList& builds,
                                               const std::optional<manifest::GameBuilds>& requirement);

// The name under which a new extra file replaces a draft's file: runs of characters other than
// ASCII letters, digits, "-", "." and "_" become one "_", the last 120 bytes kept, lower case.
std::string extra_file_name_key(std::string_view name);

// The ids of the draft's optional files to delete before new extra files with `new_names` go in
// (files still uploading, and files of the same name); VALIDATION "The draft of this version
// already has {} extra files ({}), and a version can have at most 5. ..." when too many would stay.
std::expected<std::vector<std::string>, AppError> check_extra_file_limit(const std::vector<DraftFile>& draft_files,
                                                                         const std::vector<std::string>& new_names);

// The file name of a checked path as text ("" without one).
std::string extra_file_name(const std::string& path);

// The version draft a publish registers its uploads for: the project's id and the draft's own,
// which the registrations use.
struct PublishDraft {
  std::string project_id;
  std::string version_id;
};

// The second blocking step: registers the extra files (role optional) in order, then the package
// (role primary), each of which starts sending at once. When one registration fails, the extra
// files registered so far are cancelled, first one first, and that failure is the answer. Then
// the package's state together with the version's other uploads. It owns what it is given.
std::expected<UploadState, AppError> upload_start_step(std::vector<PreparedExtraFile> extra_files, PublishDraft draft,
                                                       std::string package_path, PackageHashes package_hashes,
                                                       std::shared_ptr<net::UploadManager> manager);

}  // namespace qv::backend
