#include "qv/core_types/common/error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"
#include "qv/platform/overloaded.hpp"

namespace qv::core_types {

std::string_view error_code_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotSignedIn: return "NOT_SIGNED_IN";
    case ErrorCode::Offline: return "OFFLINE";
    case ErrorCode::NotFound: return "NOT_FOUND";
    case ErrorCode::Validation: return "VALIDATION";
    case ErrorCode::Conflict: return "CONFLICT";
    case ErrorCode::GameNotFound: return "GAME_NOT_FOUND";
    case ErrorCode::GameRunning: return "GAME_RUNNING";
    case ErrorCode::DeployFailed: return "DEPLOY_FAILED";
    case ErrorCode::DeployDrift: return "DEPLOY_DRIFT";
    case ErrorCode::DownloadFailed: return "DOWNLOAD_FAILED";
    case ErrorCode::HashMismatch: return "HASH_MISMATCH";
    case ErrorCode::ArchiveInvalid: return "ARCHIVE_INVALID";
    case ErrorCode::DependencyUnsatisfied: return "DEPENDENCY_UNSATISFIED";
    case ErrorCode::PermissionDenied: return "PERMISSION_DENIED";
    case ErrorCode::ApiError: return "API_ERROR";
    case ErrorCode::Internal: return "INTERNAL";
  }
  return "INTERNAL";
}

std::string_view issue_severity_text(IssueSeverity severity) {
  return severity == IssueSeverity::Warning ? "warning" : "error";
}

namespace {

using qv::platform::Overloaded;

ErrorCode platform_code(std::uint16_t status) {
  switch (status) {
    case 400:
    case 422: return ErrorCode::Validation;
    case 401: return ErrorCode::NotSignedIn;
    case 403: return ErrorCode::PermissionDenied;
    case 404: return ErrorCode::NotFound;
    case 409: return ErrorCode::Conflict;
    default: return ErrorCode::ApiError;
  }
}

void append_json_string(std::string& out, std::string_view text) { qv::json::write_string(text, out); }

std::optional<std::string> details_of(const CoreError::Kind& kind) {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const Validation& v) -> std::optional<std::string> {
            if (v.issues.empty()) return std::nullopt;
            std::string out = "{\"issues\":[";
            bool first = true;
            for (const auto& issue : v.issues) {
              if (!first) out.push_back(',');
              first = false;
              out += "{\"code\":";
              append_json_string(out, issue.code);
              out += ",\"message\":";
              append_json_string(out, issue.message);
              out += ",\"path\":";
              append_json_string(out, issue.path);
              out += ",\"severity\":";
              append_json_string(out, issue_severity_text(issue.severity));
              out.push_back('}');
            }
            out += "]}";
            return out;
          },
          [](const DeployDrift& d) -> std::optional<std::string> {
            return fmt::format("{{\"count\":{}}}", d.count);
          },
          [](const HashMismatch& h) -> std::optional<std::string> {
            std::string out = "{\"actual\":";
            append_json_string(out, h.actual);
            out += ",\"expected\":";
            append_json_string(out, h.expected);
            out += ",\"file\":";
            append_json_string(out, h.file);
            out.push_back('}');
            return out;
          },
          [](const DependencyUnsatisfied& d) -> std::optional<std::string> {
            std::string out = "{\"explanation\":[";
            for (std::size_t i = 0; i < d.explanation.size(); ++i) {
              if (i) out.push_back(',');
              append_json_string(out, d.explanation[i]);
            }
            out += "]}";
            return out;
          },
          [](const Platform& p) -> std::optional<std::string> {
            std::string out = "{\"code\":";
            if (p.code) {
              append_json_string(out, *p.code);
            } else {
              out += "null";
            }
            out += fmt::format(",\"status\":{}}}", p.status);
            return out;
          },
          [](const Cancelled&) -> std::optional<std::string> { return "{\"cancelled\":true}"; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      kind);
}

}  // namespace

CoreError::CoreError(error_kind::NotSignedIn kind)
    : kind_(std::in_place_type<error_kind::NotSignedIn>, std::move(kind)) {}
CoreError::CoreError(error_kind::Offline kind) : kind_(std::in_place_type<error_kind::Offline>, std::move(kind)) {}
CoreError::CoreError(error_kind::NotFound kind) : kind_(std::in_place_type<error_kind::NotFound>, std::move(kind)) {}
CoreError::CoreError(error_kind::Validation kind)
    : kind_(std::in_place_type<error_kind::Validation>, std::move(kind)) {}
CoreError::CoreError(error_kind::Conflict kind) : kind_(std::in_place_type<error_kind::Conflict>, std::move(kind)) {}
CoreError::CoreError(error_kind::GameNotFound kind)
    : kind_(std::in_place_type<error_kind::GameNotFound>, std::move(kind)) {}
CoreError::CoreError(error_kind::GameRunning kind)
    : kind_(std::in_place_type<error_kind::GameRunning>, std::move(kind)) {}
CoreError::CoreError(error_kind::DeployFailed kind)
    : kind_(std::in_place_type<error_kind::DeployFailed>, std::move(kind)) {}
CoreError::CoreError(error_kind::DeployDrift kind)
    : kind_(std::in_place_type<error_kind::DeployDrift>, std::move(kind)) {}
CoreError::CoreError(error_kind::DownloadFailed kind)
    : kind_(std::in_place_type<error_kind::DownloadFailed>, std::move(kind)) {}
CoreError::CoreError(error_kind::HashMismatch kind)
    : kind_(std::in_place_type<error_kind::HashMismatch>, std::move(kind)) {}
CoreError::CoreError(error_kind::ArchiveInvalid kind)
    : kind_(std::in_place_type<error_kind::ArchiveInvalid>, std::move(kind)) {}
CoreError::CoreError(error_kind::DependencyUnsatisfied kind)
    : kind_(std::in_place_type<error_kind::DependencyUnsatisfied>, std::move(kind)) {}
CoreError::CoreError(error_kind::PermissionDenied kind)
    : kind_(std::in_place_type<error_kind::PermissionDenied>, std::move(kind)) {}
CoreError::CoreError(error_kind::Platform kind) : kind_(std::in_place_type<error_kind::Platform>, std::move(kind)) {}
CoreError::CoreError(error_kind::Cancelled kind) : kind_(std::in_place_type<error_kind::Cancelled>, std::move(kind)) {}
CoreError::CoreError(error_kind::Internal kind) : kind_(std::in_place_type<error_kind::Internal>, std::move(kind)) {}
CoreError::CoreError(const CoreError&) = default;
CoreError::CoreError(CoreError&&) noexcept = default;
CoreError& CoreError::operator=(const CoreError&) = default;
CoreError& CoreError::operator=(CoreError&&) noexcept = default;
CoreError::~CoreError() = default;
bool CoreError::operator==(const CoreError&) const = default;

CoreError CoreError::not_signed_in() { return error_kind::NotSignedIn{}; }
CoreError CoreError::offline(std::string message) { return error_kind::Offline{std::move(message)}; }
CoreError CoreError::not_found(std::string kind, std::string id) {
  return error_kind::NotFound{std::move(kind), std::move(id)};
}
CoreError CoreError::validation(std::string message, std::vector<ValidationIssue> issues) {
  return error_kind::Validation{std::move(message), std::move(issues)};
}
CoreError CoreError::conflict(std::string message) { return error_kind::Conflict{std::move(message)}; }
CoreError CoreError::game_not_found(std::string message) { return error_kind::GameNotFound{std::move(message)}; }
CoreError CoreError::game_running() { return error_kind::GameRunning{}; }
CoreError CoreError::deploy_failed(std::string message) { return error_kind::DeployFailed{std::move(message)}; }
CoreError CoreError::deploy_drift(std::uint64_t count) { return error_kind::DeployDrift{count}; }
CoreError CoreError::download_failed(std::string message) {
  return error_kind::DownloadFailed{std::move(message)};
}
CoreError CoreError::hash_mismatch(std::string file, std::string expected, std::string actual) {
  return error_kind::HashMismatch{std::move(file), std::move(expected), std::move(actual)};
}
CoreError CoreError::archive_invalid(std::string message) {
  return error_kind::ArchiveInvalid{std::move(message)};
}
CoreError CoreError::dependency_unsatisfied(std::string message, std::vector<std::string> explanation) {
  return error_kind::DependencyUnsatisfied{std::move(message), std::move(explanation)};
}
CoreError CoreError::permission_denied(std::string message) {
  return error_kind::PermissionDenied{std::move(message)};
}
CoreError CoreError::platform(std::uint16_t status, std::string message, std::optional<std::string> code) {
  return error_kind::Platform{status, std::move(message), std::move(code)};
}
CoreError CoreError::cancelled() { return error_kind::Cancelled{}; }
CoreError CoreError::internal(std::string message) { return error_kind::Internal{std::move(message)}; }

std::string CoreError::message() const {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const NotSignedIn&) -> std::string { return "You need to sign in to do this."; },
          [](const Offline& e) { return fmt::format("You appear to be offline: {}", e.message); },
          [](const NotFound& e) { return fmt::format("{} `{}` was not found.", e.kind, e.id); },
          [](const Validation& e) { return e.message; },
          [](const Conflict& e) { return e.message; },
          [](const GameNotFound& e) { return fmt::format("The game could not be found: {}", e.message); },
          [](const GameRunning&) -> std::string {
            return "The game is running. Close it before changing deployed mods.";
          },
          [](const DeployFailed& e) { return fmt::format("Deploy failed: {}", e.message); },
          [](const DeployDrift& e) {
            return fmt::format("{} deployed file(s) were changed outside Quorvel.", e.count);
          },
          [](const DownloadFailed& e) { return fmt::format("Download failed: {}", e.message); },
          [](const HashMismatch& e) {
            return fmt::format("`{}` is corrupted: expected {}, got {}.", e.file, e.expected, e.actual);
          },
          [](const ArchiveInvalid& e) { return fmt::format("Invalid package: {}", e.message); },
          [](const DependencyUnsatisfied& e) { return e.message; },
          [](const PermissionDenied& e) { return fmt::format("Permission denied: {}", e.message); },
          [](const Platform& e) {
            return fmt::format("The platform returned an error ({}): {}", e.status, e.message);
          },
          [](const Cancelled&) -> std::string { return "The operation was cancelled."; },
          [](const Internal& e) { return fmt::format("Internal error: {}", e.message); },
      },
      kind_);
}

ErrorCode CoreError::code() const {
  if (const auto* p = get_if<error_kind::Platform>()) return platform_code(p->status);
  const auto index = kind_.index();
  // Kinds 1 to 14 carry the code of the same position; Cancelled and Internal give INTERNAL.
  if (index < 14) return static_cast<ErrorCode>(index);
  return ErrorCode::Internal;
}

ErrorPayload CoreError::to_payload() const {
  return ErrorPayload{code(), message(), details_of(kind_)};
}

CoreError CoreError::from_io_at_path(std::string_view path, std::error_code error) {
  if (error == std::errc::no_such_file_or_directory) return not_found("file", std::string(path));
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return permission_denied(fmt::format("{}: {}", path, error.message()));
  }
  return internal(fmt::format("{}: {}", path, error.message()));
}

}  // namespace qv::core_types

fmt::format_context::iterator fmt::formatter<qv::core_types::CoreError>::format(
    const qv::core_types::CoreError& e, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.message(), ctx);
}
