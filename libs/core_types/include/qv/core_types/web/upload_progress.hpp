#pragma once
// One creator-package upload as its listeners see it after a change: the upload manager reports
// it, and the core's events carry it to the application.
#include <cstdint>
#include <optional>
#include <string>

namespace qv::core_types {

enum class UploadPhase : std::uint8_t { Uploading, Paused, Completing, Processing, Failed, Done };

struct UploadProgress {
  std::string upload_id;
  std::string version_id;
  std::optional<std::string> error;
  std::uint64_t sent_bytes = 0;
  std::uint64_t total_bytes = 0;
  UploadPhase phase = UploadPhase::Uploading;
  bool operator==(const UploadProgress&) const = default;
};

}  // namespace qv::core_types
