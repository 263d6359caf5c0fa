#pragma once
// What the creator studio reports of an upload and of a version under review: the payloads of the
// "studio://upload" and "studio://version-status" events.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::json {
class Object;
}
namespace qv::manifest {
class JsonTextObject;
}

namespace qv::backend {

// The phase of an upload. It converts to and from its values, so that it compares and switches
// like an enumeration; its names are the page's.
class UploadPhase {
 public:
  enum Value : std::uint8_t { uploading, paused, completing, processing, failed, done };
  static constexpr std::array<std::string_view, 6> names{"uploading",  "paused", "completing",
                                                         "processing", "failed", "done"};

  constexpr UploadPhase() noexcept = default;
  constexpr UploadPhase(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }    // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // One of the six names, exactly; any other is the reader's unknown-value error, which lists the
  // six in order.
  static json::Result<UploadPhase> variant_from_name(std::string_view name);
  // A JSON string holding one of the six names.
  static json::Result<UploadPhase> from_value(const json::JsonValue& value);
  // The member "state" with the phase's name: set in an object value under construction, or
  // written into an open object of JSON text.
  static void to_value(json::Object& object, UploadPhase phase);
  static void serialize(manifest::JsonTextObject& object, UploadPhase phase);

 private:
  Value value_ = uploading;
};
// Where a version stands in its publishing pipeline. It converts to and from its values, so that
// it compares and switches like an enumeration; its texts are the web service's and the page's.
class VersionState {
 public:
  enum Value : std::uint8_t { draft, uploading, processing, in_review, changes_requested, published, rejected, yanked };
  static constexpr std::array<std::string_view, 8> names{"draft",     "uploading", "processing", "in_review",
                                                         "changes_requested", "published", "rejected", "yanked"};

  constexpr VersionState() noexcept = default;
  constexpr VersionState(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }     // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A state's text, or an object whose only member is the text with the value null; any other
  // text is the reader's unknown-value error, which lists the eight in order.
  static json::Result<VersionState> deserialize(json::Reader& reader);
  // The same from a JSON value.
  static json::Result<VersionState> from_value(json::JsonValue value);
  // The member "status" with the state's text, in an open object of JSON text.
  static void serialize(manifest::JsonTextObject& object, VersionState state);

 private:
  Value value_ = draft;
};

// A step of a version's publishing pipeline; the demo's studio seed and upload progress call it
// `StepKey`.
class VersionStepKey {
 public:
  enum Value : std::uint8_t { upload, validate, scan, review, publish };
  static constexpr std::array<std::string_view, 5> names{"upload", "validate", "scan", "review", "publish"};

  constexpr VersionStepKey() noexcept = default;
  constexpr VersionStepKey(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A step's name (or the one-member object form); any other is the reader's unknown-value error.
  static json::Result<VersionStepKey> from_value(const json::JsonValue& value);

 private:
  Value value_ = upload;
};
// Where one step of the pipeline stands; the demo's studio seed and upload progress call it
// `StepState`.
class VersionStepState {
 public:
  enum Value : std::uint8_t { pending, running, done, failed, skipped };
  static constexpr std::array<std::string_view, 5> names{"pending", "running", "done", "failed", "skipped"};

  constexpr VersionStepState() noexcept = default;
  constexpr VersionStepState(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A state's name (or the one-member object form); any other is the reader's unknown-value error.
  static json::Result<VersionStepState> from_value(const json::JsonValue& value);

 private:
  Value value_ = pending;
};

// The verdict of a malware scan, or of one of its engines.
class ScanVerdict {
 public:
  enum Value : std::uint8_t { pending, clean, suspicious, malicious, error };
  static constexpr std::array<std::string_view, 5> names{"pending", "clean", "suspicious", "malicious", "error"};

  constexpr ScanVerdict() noexcept = default;
  constexpr ScanVerdict(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }    // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A verdict's text (or the one-member object form) from a JSON value.
  static json::Result<ScanVerdict> from_value(const json::JsonValue& value);
  // The member "verdict" with the verdict's text: written into an open object of JSON text, or set
  // in an object value under construction.
  static void serialize(manifest::JsonTextObject& object, ScanVerdict verdict);
  static void put_field(json::Object& object, ScanVerdict verdict);

 private:
  Value value_ = pending;
};

// What a reviewer decided of a version.
class ReviewDecision {
 public:
  enum Value : std::uint8_t { approve, changes, reject };
  static constexpr std::array<std::string_view, 3> names{"approve", "changes", "reject"};

  constexpr ReviewDecision() noexcept = default;
  constexpr ReviewDecision(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // Null gives none; else a decision's name (or the one-member object form).
  static json::Result<std::optional<ReviewDecision>> from_value(const json::JsonValue& value);

 private:
  Value value_ = approve;
};

struct UploadFileState {
  std::string upload_id;
  std::string role;
  std::string filename;
  std::uint64_t sent_bytes = 0;
  std::uint64_t total_bytes = 0;
  UploadPhase state = UploadPhase::uploading;
  std::optional<std::string> error;

  // The "files" of an upload state, in array order; the value must be an array and each element an
  // UploadFileState; the first element that does not read fails the list.
  static json::Result<std::vector<UploadFileState>> deserialize_list(json::Reader& reader);
  // Writes the member "files" into an open object of JSON text: an array, in list order, of
  // objects with "uploadId", "role", "filename", "sentBytes", "totalBytes", "state" and "error"
  // (null when none).
  static void serialize_list(manifest::JsonTextObject& object, const std::vector<UploadFileState>& files);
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
