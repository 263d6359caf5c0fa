#pragma once
// The program's folder for what lasts one run only (the single-instance socket, the tray icon):
// one no other user can change, since a link another user put there would lead the program's
// writes to the player's own files.
#include <expected>
#include <filesystem>
#include <string>

#include "qv/platform/system/known_folders.hpp"

namespace qv::shell_core {

// "$XDG_RUNTIME_DIR/quorvel" when XDG_RUNTIME_DIR is an absolute path of a folder of this user
// that nobody else can write, else "quorvel-<uid>" in the temporary folder ($TMPDIR, else /tmp);
// made private (make_private_folder). Otherwise: why not.
std::expected<std::filesystem::path, std::string> program_runtime_folder(const platform::EnvLookup& env);

// A folder only this user can enter: made with mode 0700 when missing; one that exists must be a
// folder itself (not a link) owned by this user, and is set to 0700. Otherwise: why not.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace qv::shell_core
