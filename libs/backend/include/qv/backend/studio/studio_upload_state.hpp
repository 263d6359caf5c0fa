#pragma once
// The page's record of one upload, made from the upload manager's view of it.
#include <expected>
#include <span>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/core_types/web/upload_progress.hpp"

namespace qv::net {
struct UploadView;
}

namespace qv::backend {

// The view written as a JSON value ("uploadId", "versionId", "sentBytes", "totalBytes", "state",
// "error") and read back as an UploadState with no files; a failure is INTERNAL "unexpected data
// shape: {}".
std::expected<UploadState, AppError> to_upload_state(const core_types::UploadProgress& progress);

// One file state per upload of a version, in the given order, each from to_upload_state with its
// role ("primary", or "optional" for an extra file) and file name; the first upload whose record
// does not read ends the walk with its error.
std::expected<std::vector<UploadFileState>, AppError> collect_upload_file_kinds(
    std::span<const net::UploadView* const> uploads);

// The state of the changed upload's version: with fewer than two uploads of that version among
// `entries`, the changed upload alone (no files). Otherwise every file of the version (the primary
// first, then by file name) with the sums of their bytes, the combined state (failed, paused,
// uploading, completing in that order of precedence, else the primary file's, "processing"
// without one), the first failed file's error ("{name}: {error}" for an extra file) and the
// primary file's upload id. `entries` is the manager's snapshot, its views with file name and
// role, which the upload commands speak of as the list of all progress records.
std::expected<UploadState, AppError> build_upload_status(const core_types::UploadProgress& changed,
                                                         const std::vector<net::UploadView>& entries);

}  // namespace qv::backend
