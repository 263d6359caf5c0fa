#pragma once
// The commands of the desktop around the page: the native open, save and folder dialogs
// (`pick_file`, `pick_save_file`, `pick_folder`), whose answers are recorded as picked paths (the
// only paths later commands accept from the page); the calling window's minimise, maximise or
// restore (`window_minimize`, `window_toggle_maximize`) and close (`window_close`: hidden to the
// tray or the program's end, as the close-to-tray setting says); and web and mail links handed to
// the desktop (`open_external`).
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/desktop/picked_paths.hpp"

namespace qv::commands {

inline constexpr std::size_t kMaxExternalLinkBytes = 4096;

// The state, the shell and the picks must outlive the table.
void add_desktop_window_commands(CommandTable& table, AppState& state, DesktopShell& shell,
                                 PickedPaths& picks = picked_paths());

}  // namespace qv::commands
