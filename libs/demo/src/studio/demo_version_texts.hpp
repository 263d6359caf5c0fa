#pragma once
// The texts a creator gives a version, checked alike by the demo's publish and version update.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/studio/game_build_list.hpp"
#include "qv/backend/studio/studio_checks.hpp"

namespace qv::demo {

// The changelog (when given) and then the game builds (when given; answered trimmed, and a blank
// text is refused with the builds' message).
inline std::expected<std::optional<std::string>, backend::AppError> check_demo_version_texts(
    std::optional<std::string_view> changelog, const std::optional<std::string>& game_builds) {
  if (changelog) {
    if (auto length = backend::check_changelog_length(*changelog); !length) return std::unexpected(std::move(length.error()));
  }
  if (!game_builds) return std::nullopt;
  auto checked = backend::require_build_range(*game_builds);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::move(*checked);
}

}  // namespace qv::demo
