#pragma once
// What the creator studio reports of an upload and of a version under review: the payloads of the
// "studio://upload" and "studio://version-status" events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/error.hpp"

namespace qv::json {
class Object;
}
namespace qv::manifest {
class JsonTextObject;
}

namespace qv::backend {

enum class UploadPhase : std::uint8_t { uploading, paused, completing, processing, failed, done };
enum class VersionState : std::uint8_t {
  draft, uploading, processing, in_review, changes_requested, published, rejected, yanked
};
enum class VersionStepKey : std::uint8_t { upload, validate, scan, review, publish };
enum class VersionStepState : std::uint8_t { pending, running, done, failed, skipped };
enum class ScanVerdict : std::uint8_t { pending, clean, suspicious, malicious, error };
enum class ReviewDecision : std::uint8_t { approve, changes, reject };

// The names the page reads ("in_review", "changes_requested", ...).
std::string_view upload_phase_name(UploadPhase v);
std::string_view version_state_name(VersionState v);
std::string_view version_step_key_name(VersionStepKey v);
std::string_view version_step_state_name(VersionStepState v);
std::string_view scan_verdict_name(ScanVerdict v);
std::string_view review_decision_name(ReviewDecision v);

// The member "verdict" with the verdict's name: written into an open object of JSON text, or set
// in an object value under construction.
void scan_verdict_serialize(manifest::JsonTextObject& object, ScanVerdict verdict);
void scan_verdict_put_field(json::Object& object, ScanVerdict verdict);

struct UploadFileState {
  std::string upload_id;
  std::string role;
  std::string filename;
  std::uint64_t sent_bytes = 0;
  std::uint64_t total_bytes = 0;
  UploadPhase state = UploadPhase::uploading;
  std::optional<std::string> error;

  // Sets the member "files" of an object under construction to an array, in list order, of
  // objects with "uploadId", "role", "filename", "sentBytes", "totalBytes", "state" and "error".
  static void list_to_value(json::Object& object, const std::vector<UploadFileState>& files);
};

struct UploadState {
  std::string upload_id;
  std::string version_id;
  std::uint64_t sent_bytes = 0;
  std::uint64_t total_bytes = 0;
  UploadPhase state = UploadPhase::uploading;
  std::optional<std::string> error;
  std::vector<UploadFileState> files;
};

struct VersionStep {
  VersionStepKey key = VersionStepKey::upload;
  VersionStepState state = VersionStepState::pending;
  std::optional<std::string> message;
  std::optional<std::string> at;
};

struct VersionValidationIssue {
  core_types::IssueSeverity severity = core_types::IssueSeverity::Error;
  std::string path;
  std::string message;
};

struct ScanEngine {
  std::string engine;
  ScanVerdict verdict = ScanVerdict::pending;
  std::optional<std::string> signature;
};

struct VersionScan {
  ScanVerdict verdict = ScanVerdict::pending;
  std::vector<ScanEngine> engines;

  // Sets the member "scan": null, or {"verdict", "engines": [{"engine", "verdict", "signature"}]}.
  static void to_value(json::Object& object, const std::optional<VersionScan>& scan);
};

struct VersionReview {
  std::optional<ReviewDecision> decision;
  std::optional<std::string> note;
  std::vector<std::string> reason_codes;

  // The member "review": null, or {"decision" (null), "note" (null), "reasonCodes"}; written into an
  // open object of JSON text, or set in an object value under construction.
  static void serialize(manifest::JsonTextObject& object, const std::optional<VersionReview>& review);
  static void to_value(json::Object& object, const std::optional<VersionReview>& review);
};

struct VersionStatus {
  std::string id;
  std::optional<std::string> version;
  VersionState status = VersionState::draft;
  std::vector<VersionStep> steps;
  std::vector<VersionValidationIssue> validation;
  std::optional<VersionScan> scan;
  std::optional<VersionReview> review;
};

}  // namespace qv::backend
