#include "qv/backend/shared/display_texts.hpp"

#include <fmt/format.h>

#include "qv/store/store_error.hpp"

namespace qv::backend {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string split_content_path(std::string_view path) {
  if (path.starts_with("content/")) path.remove_prefix(8);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, slash)) + ":/" + std::string(path.substr(slash + 1));
}

std::vector<std::string> display_all_to_strings(const std::vector<manifest::RefParts>& refs) {
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) out.push_back(fmt::format("{}/{}", ref.owner, ref.slug));
  return out;
}

std::string_view follow_target_kind_debug_text(FollowTargetKind kind) {
  return kind == FollowTargetKind::user ? "User" : "Project";
}

AppError invalid_profile_code_error() {
  return AppError{ErrorCode::Validation, "That isn't a valid Quorvel profile code.", std::nullopt};
}

std::string recovery_outcome_debug_text(const core_types::RecoveryOutcome& outcome) {
  using Kind = core_types::RecoveryOutcome::Kind;
  switch (outcome.kind) {
    case Kind::NothingToDo: return "NothingToDo";
    case Kind::RolledForward:
      return fmt::format("RolledForward {{ deploy: {}, ops: {} }}", store::quote_value(outcome.deploy), outcome.ops);
    case Kind::RolledBack:
      return fmt::format("RolledBack {{ deploy: {}, reason: {} }}", store::quote_value(outcome.deploy), store::quote_value(outcome.reason));
  }
  return "NothingToDo";
}

}  // namespace qv::backend
