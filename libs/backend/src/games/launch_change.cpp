#include "qv/backend/games/launch_change.hpp"

#include <fmt/format.h>

#include <utility>

#include "qv/backend/library_records/mod_options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

bool launch_change_touches_start(const LaunchChange& change) {
  return change.method.has_value() || change.program.has_value();
}

std::expected<core::LaunchSetupChange, AppError> launch_change_to_core(const LaunchChange& change) {
  core::LaunchSetupChange out;
  out.confirmed = change.confirmed;
  if (change.method) {
    if (!*change.method) {
      out.method.emplace(std::nullopt);
    } else {
      auto reference = manifest::RefParts::from_text(platform::trim(**change.method));
      if (!reference) {
        return std::unexpected(
            AppError{ErrorCode::Validation, fmt::format("\"{}\" is not a launch method.", **change.method), std::nullopt});
      }
      out.method.emplace(std::move(*reference));
    }
  }
  if (change.program) {
    if (!*change.program) {
      out.program.emplace(std::nullopt);
    } else {
      const std::string_view trimmed = platform::trim(**change.program);
      if (trimmed.empty()) {
        return std::unexpected(AppError{ErrorCode::Validation, "Choose the launcher's program file.", std::nullopt});
      }
      out.program.emplace(std::string(trimmed));
    }
  }
  if (change.options) {
    auto options = reshape_option_values(option_values_object(*change.options));
    if (!options) return std::unexpected(std::move(options.error()));
    out.options = std::move(*options);
  }
  return out;
}

}  // namespace qv::backend
