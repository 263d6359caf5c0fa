#pragma once
// The checks of the file pickers' arguments: the extension list becomes the dialog's one filter,
// and the name a save dialog proposes must be a plain file name.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"

namespace qv::commands {

inline constexpr std::size_t kMaxExtensionBytes = 16;
inline constexpr std::size_t kMaxProposedNameChars = 200;

// Each entry trimmed of white space, stripped of its leading dots and lower-cased (ASCII); then
// 1 to 16 ASCII letters and digits, else VALIDATION "Invalid file extension filter.".
std::expected<std::vector<std::string>, backend::AppError> normalize_extensions(const std::vector<std::string>& entries);

// No filter for no extensions; else one filter labelled ".a, .b" whose patterns match the
// extensions in any letter case ("*.[qQ][oO][rR][vV]").
std::optional<DialogFilter> extension_filter(const std::vector<std::string>& extensions);

// The trimmed name; none when blank. More than 200 characters, or one of " * / : < > ? \ | and
// the control characters U+0000-U+001F and U+007F-U+009F, give VALIDATION "Invalid file name.".
std::expected<std::optional<std::string>, backend::AppError> check_proposed_name(std::string_view name);

}  // namespace qv::commands
