#pragma once
// The core's one error type. Every core operation, and every port the core declares, fails with a
// CoreError, so a failure deep inside a port reaches the command boundary unchanged.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/core.h>

namespace qv::core_types {

// The error codes the UI knows, in their fixed order.
enum class ErrorCode : std::uint8_t {
  NotSignedIn,
  Offline,
  NotFound,
  Validation,
  Conflict,
  GameNotFound,
  GameRunning,
  DeployFailed,
  DeployDrift,
  DownloadFailed,
  HashMismatch,
  ArchiveInvalid,
  DependencyUnsatisfied,
  PermissionDenied,
  ApiError,
  Internal,
};

// "NOT_SIGNED_IN" ... "INTERNAL".
std::string_view error_code_text(ErrorCode code);

enum class IssueSeverity : std::uint8_t { Error, Warning };

// "error" or "warning".
std::string_view issue_severity_text(IssueSeverity severity);

// One finding of the manifest validators.
struct ValidationIssue {
  std::string code;     // dotted, e.g. "json.syntax"
  std::string path;     // JSON pointer
  std::string message;
  IssueSeverity severity = IssueSeverity::Error;

  bool operator==(const ValidationIssue&) const = default;
};

// The seventeen kinds, in the order of their codes.
namespace error_kind {
struct NotSignedIn {
  bool operator==(const NotSignedIn&) const = default;
};
struct Offline {
  std::string message;
  bool operator==(const Offline&) const = default;
};
struct NotFound {
  std::string kind;  // fixed label: "Game install", "Profile", "Mod", "file", ...
  std::string id;
  bool operator==(const NotFound&) const = default;
};
struct Validation {
  std::string message;
  std::vector<ValidationIssue> issues;
  bool operator==(const Validation&) const = default;
};
struct Conflict {
  std::string message;
  bool operator==(const Conflict&) const = default;
};
struct GameNotFound {
  std::string message;
  bool operator==(const GameNotFound&) const = default;
};
struct GameRunning {
  bool operator==(const GameRunning&) const = default;
};
struct DeployFailed {
  std::string message;
  bool operator==(const DeployFailed&) const = default;
};
struct DeployDrift {
  std::uint64_t count = 0;
  bool operator==(const DeployDrift&) const = default;
};
struct DownloadFailed {
  std::string message;
  bool operator==(const DownloadFailed&) const = default;
};
// The web client's conversion of its own `Corrupted` failure names this kind `Corrupted` too; the
// error type's table names it `HashMismatch` (code "HASH_MISMATCH"), which is the name kept.
struct HashMismatch {
  std::string file;
  std::string expected;
  std::string actual;
  bool operator==(const HashMismatch&) const = default;
};
// The install operations, which fail with it on a package that is not the one asked for, call it
// `InvalidPackage`.
struct ArchiveInvalid {
  std::string message;
  bool operator==(const ArchiveInvalid&) const = default;
};
struct DependencyUnsatisfied {
  std::string message;
  std::vector<std::string> explanation;
  bool operator==(const DependencyUnsatisfied&) const = default;
};
struct PermissionDenied {
  std::string message;
  bool operator==(const PermissionDenied&) const = default;
};
struct Platform {
  std::uint16_t status = 0;
  std::string message;
  std::optional<std::string> code;  // the service's own error code, when it sent one
  bool operator==(const Platform&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct Internal {
  std::string message;
  bool operator==(const Internal&) const = default;
};
}  // namespace error_kind

// What a CoreError becomes at the command boundary.
struct ErrorPayload {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  // Compact JSON object text (keys in alphabetical order), or none.
  std::optional<std::string> details;

  bool operator==(const ErrorPayload&) const = default;
};

class CoreError {
 public:
  using Kind = std::variant<error_kind::NotSignedIn, error_kind::Offline, error_kind::NotFound,
                            error_kind::Validation, error_kind::Conflict, error_kind::GameNotFound,
                            error_kind::GameRunning, error_kind::DeployFailed, error_kind::DeployDrift,
                            error_kind::DownloadFailed, error_kind::HashMismatch,
                            error_kind::ArchiveInvalid, error_kind::DependencyUnsatisfied,
                            error_kind::PermissionDenied, error_kind::Platform, error_kind::Cancelled,
                            error_kind::Internal>;

  // One constructor for each kind, and the copies, moves and comparison, are defined once in
  // the library: inline, each file that passes an error on would instantiate the variant's own
  // for all seventeen kinds.
  CoreError(error_kind::NotSignedIn kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Offline kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::NotFound kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Validation kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Conflict kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::GameNotFound kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::GameRunning kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::DeployFailed kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::DeployDrift kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::DownloadFailed kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::HashMismatch kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::ArchiveInvalid kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::DependencyUnsatisfied kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::PermissionDenied kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Platform kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Cancelled kind);  // NOLINT: implicit from each kind
  CoreError(error_kind::Internal kind);  // NOLINT: implicit from each kind
  CoreError(const CoreError&);
  CoreError(CoreError&&) noexcept;
  CoreError& operator=(const CoreError&);
  CoreError& operator=(CoreError&&) noexcept;
  ~CoreError();

  static CoreError not_signed_in();
  static CoreError offline(std::string message);
  static CoreError not_found(std::string kind, std::string id);
  static CoreError validation(std::string message, std::vector<ValidationIssue> issues = {});
  static CoreError conflict(std::string message);
  static CoreError game_not_found(std::string message);
  static CoreError game_running();
  static CoreError deploy_failed(std::string message);
  static CoreError deploy_drift(std::uint64_t count);
  static CoreError download_failed(std::string message);
  static CoreError hash_mismatch(std::string file, std::string expected, std::string actual);
  static CoreError archive_invalid(std::string message);
  static CoreError dependency_unsatisfied(std::string message, std::vector<std::string> explanation);
  static CoreError permission_denied(std::string message);
  static CoreError platform(std::uint16_t status, std::string message,
                            std::optional<std::string> code = std::nullopt);
  static CoreError cancelled();
  static CoreError internal(std::string message);

  // The one conversion of an operating-system failure on a named file or folder: a missing file
  // becomes NotFound "file", a denied access PermissionDenied, anything else Internal.
  static CoreError from_io_at_path(std::string_view path, std::error_code error);

  const Kind& kind() const { return kind_; }
  template <typename K>
  bool is() const {
    return std::holds_alternative<K>(kind_);
  }
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&kind_);
  }

  // The display text: the kind's message with its fields in place.
  std::string message() const;
  ErrorCode code() const;
  // The code, message and details for the UI; the command layer and the collection install call
  // it `CoreError::details_json`.
  ErrorPayload to_payload() const;

  bool operator==(const CoreError&) const;

 private:
  Kind kind_;
};

template <typename T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace qv::core_types

// Formats as the display text, with the width and alignment of a string.
template <>
struct fmt::formatter<qv::core_types::CoreError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::core_types::CoreError& e, fmt::format_context& ctx) const;
};
