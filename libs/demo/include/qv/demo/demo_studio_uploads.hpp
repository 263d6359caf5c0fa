#pragma once
// The demo's simulated creator uploads: the speed a new upload moves at, and what a cancelled
// upload does to its version.
#include <cstdint>

#include "qv/demo/demo_state.hpp"

namespace qv::demo {

inline constexpr std::uint64_t kDemoUploadMinSpeed = 65'536;
inline constexpr std::uint64_t kDemoUploadMaxSpeed = 26'214'400;

// Bytes per second: an eighth of the total (so about 8 s of demo time), at least 64 KiB/s and at
// most 25 MiB/s.
std::uint64_t demo_upload_speed(std::uint64_t total_bytes);

// After `upload` was cancelled (the caller holds the lock): the version's status record turns
// "draft" with a failed "upload" step carrying the upload's error, the version leaves its
// project, and the project's latest version is taken from its newest remaining one. A missing
// record or project is skipped.
void apply_demo_upload_cancel(DemoState& state, const DemoUpload& upload);

}  // namespace qv::demo
