#pragma once
// The window icon, a PNG built into the program.
#include "shell_pch.hpp"

namespace qv::shell {

// A new pixbuf of the icon (the caller unrefs it), or nullptr with a warning in the log.
GdkPixbuf* load_window_icon();

}  // namespace qv::shell
