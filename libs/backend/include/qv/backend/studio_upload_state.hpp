#pragma once
// The page's record of one upload, made from the upload manager's view of it.
#include <expected>

#include "qv/backend/app_error.hpp"
#include "qv/backend/studio_status_records.hpp"

#include <vector>

namespace qv::net {
struct UploadProgress;
struct UploadView;
}

namespace qv::backend {

// The view written as a JSON value ("uploadId", "versionId", "sentBytes", "totalBytes", "state",
// "error") and read back as an UploadState with no files; a failure is INTERNAL "unexpected data
// shape: {}".
std::expected<UploadState, AppError> to_upload_state(const net::UploadProgress& progress);

// The state of the changed upload with every file of the same version among `entries` (role
// "primary" or "optional"), the primary file first, then by upload id.
std::expected<UploadState, AppError> build_upload_status(const net::UploadProgress& changed,
                                                         const std::vector<net::UploadView>& entries);

}  // namespace qv::backend
