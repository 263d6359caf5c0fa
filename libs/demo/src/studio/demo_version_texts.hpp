#pragma once
// The texts a creator gives a version, checked alike by the demo's publish and version update.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/studio/game_build_list.hpp"
#include "qv/backend/studio/studio_checks.hpp"

namespace qv::demo {

// The demo's check of "gameBuilds": none when absent; a given text is trimmed and must then hold 1
// to 200 characters, only digits and " .,<>=^~*|-xX", and a digit. So a given text of blanks is
// refused here, where the real backend's reading of a version's builds takes it for none.
inline std::expected<std::optional<std::string>, backend::AppError> validate_build_range(
    const std::optional<std::string>& text) {
  auto checked = backend::validate_build_range(text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (text && !*checked) return std::unexpected(backend::build_text_error());
  return checked;
}

// The changelog (when given) and then the game builds (when given; answered trimmed).
inline std::expected<std::optional<std::string>, backend::AppError> check_demo_version_texts(
    std::optional<std::string_view> changelog, const std::optional<std::string>& game_builds) {
  if (changelog) {
    if (auto length = backend::check_changelog_length(*changelog); !length) return std::unexpected(std::move(length.error()));
  }
  return validate_build_range(game_builds);
}

}  // namespace qv::demo
