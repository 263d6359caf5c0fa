#pragma once
// Where the upload of a stored crash report stands ("upload" of the report).
#include <cstdint>

namespace qv::backend {

enum class CrashUploadState : std::uint8_t { pending, sent, rejected };

}  // namespace qv::backend
