#pragma once
// The game builds a creator names for a version in one line of text: exact builds such as
// "1.0.120.0" and ranges such as ">=1.0.120 <1.1", checked and split before anything is sent.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

struct GameBuildList {
  std::vector<std::string> exact;   // plain builds as typed, first appearance, no repeats
  std::vector<std::string> ranges;  // range pieces, tokens joined by one space, no repeats
  friend bool operator==(const GameBuildList&, const GameBuildList&) = default;
};

// None for an absent or blank text, else the text trimmed at both ends; VALIDATION "Enter game
// builds like ..." for more than 200 characters, a character outside digits and " .,<>=^~*|-xX",
// or no digit at all.
std::expected<std::optional<std::string>, AppError> validate_build_range(const std::optional<std::string>& text);
// VALIDATION "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range
// (>=1.0.120.0).", the refusal of a game-builds text.
AppError build_text_error();

// The checked text split at commas into pieces: a piece of plain builds only (1 to 4 groups of 1
// to 6 digits) adds each build to `exact`, any other piece is one range (at most 64 characters).
// At most 50 entries in all.
std::expected<GameBuildList, AppError> parse_game_builds(std::string_view text);

}  // namespace qv::backend
