#pragma once
// One-line helpers several game sources share: the invalid-input error, a path's text for
// messages and a plain existence check.
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "qv/game/game_error.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game::detail {

inline std::unexpected<IoError> invalid(std::string text) {
    return std::unexpected(IoError::invalid_input(std::move(text)));
}

inline std::string path_text(const std::filesystem::path& p) { return platform::utf8_lossy(p.native()); }

// Links followed; an error counts as absent.
inline bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

}  // namespace qv::game::detail
