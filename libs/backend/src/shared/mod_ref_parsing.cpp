#include "qv/backend/shared/mod_ref_parsing.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

AppError validation(std::string message) { return AppError{ErrorCode::Validation, std::move(message), std::nullopt}; }

}  // namespace

std::expected<manifest::RefParts, AppError> parse_mod_ref(std::string_view text) {
  auto parsed = manifest::RefParts::from_text(platform::trim(text));
  if (!parsed) {
    return std::unexpected(
        validation(fmt::format("\"{}\" isn't a mod reference (owner/slug): {}", text, parsed.error().message)));
  }
  return std::move(*parsed);
}

std::optional<manifest::RefParts> next_parsed_mod_ref(ParsedModRefWalk& walk) {
  if (walk.failure || walk.position >= walk.texts.size()) return std::nullopt;
  auto ref = parse_mod_ref(walk.texts[walk.position++]);
  if (!ref) {
    walk.failure = std::move(ref.error());
    return std::nullopt;
  }
  return std::move(*ref);
}

std::expected<std::vector<manifest::RefParts>, AppError> parse_mod_refs(std::span<const std::string> texts) {
  std::vector<manifest::RefParts> out;
  out.reserve(texts.size());
  ParsedModRefWalk walk(texts);
  while (auto ref = next_parsed_mod_ref(walk)) out.push_back(std::move(*ref));
  if (walk.failure) return std::unexpected(std::move(*walk.failure));
  return out;
}

std::expected<std::pair<std::string_view, std::string_view>, AppError> split_mod_ref(std::string_view text) {
  const auto slash = text.find('/');
  if (slash != std::string_view::npos) {
    const auto owner = text.substr(0, slash);
    const auto slug = text.substr(slash + 1);
    if (manifest::validate_ref_parts(owner, slug)) return std::pair{owner, slug};
  }
  return std::unexpected(validation(fmt::format("Invalid mod reference \"{}\".", text)));
}

}  // namespace qv::backend
