#pragma once
// Checks and shapes of texts the user typed: required texts with a length limit, and texts folded
// to one line and clipped for places with little room (notifications, the tray menu).
// Lengths count characters (Unicode scalar values); white space is Unicode's White_Space set.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

// The text trimmed; fails with "{label} can't be empty." or "{label} can be at most {max}
// characters." (VALIDATION, no details).
std::expected<std::string, AppError> validate_required_text(std::string_view text, std::string_view label,
                                                            std::size_t max_chars);

// Every run of white space becomes one space; leading and trailing white space goes.
std::string collapse_white_space(std::string_view text);

// The text on one line (as collapse_white_space); when longer than `limit` characters, its first
// limit - 1 characters and "…". A limit of 0 clips any non-empty text to "…".
std::string clip_text(std::string_view text, std::size_t limit);

}  // namespace qv::backend
