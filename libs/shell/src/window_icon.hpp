#pragma once
// The window icon, a PNG built into the program.
#include <expected>
#include <string>

#include "shell_pch.hpp"

namespace qv::shell {

// A new pixbuf of the icon (the caller unrefs it), or why it cannot be read.
std::expected<GdkPixbuf*, std::string> load_window_icon();

}  // namespace qv::shell
