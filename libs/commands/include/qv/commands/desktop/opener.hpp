#pragma once
// Opening folders in the file browser. A folder is opened only when it exists, is a folder and is
// not a link; nothing here ever opens or runs a file: a link or a file in a folder's place would
// go to whatever program the desktop associates with it, which for a script or a launcher file
// means running it. The folder is always handed over as a file URI, never as a path. The callers
// put their own words before a failure:
// "Couldn't open the folder: {}".
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"

namespace qv::commands {

// Hands a URI to the desktop (xdg-open); the error's text on failure.
using UriLauncher = std::function<std::expected<void, std::string>(const std::string& uri)>;
// The desktop's opener, through the game launcher's xdg-open (which waits up to 3 s for a failure).
UriLauncher system_uri_launcher();

// "file://" and the path, percent-encoded as RFC 8089 writes it.
std::string file_uri_of(const std::filesystem::path& path);

// Why a folder did not open: the folder itself (not absolute, missing, a link, not a folder), or
// the desktop, which was asked and opened nothing (no program for it, a failed one).
struct OpenFailure {
  std::string reason;
  friend bool operator==(const OpenFailure&, const OpenFailure&) = default;
};

// Opens an existing folder (not a link: lstat) in the file browser, when no other user can change
// it or a folder above it.
std::expected<void, OpenFailure> open_folder_in_shell(const std::filesystem::path& folder, const UriLauncher& launch);

// The command's refusal: INTERNAL with "{words}: {reason}", e.g. "Couldn't open the folder: ...",
// and no details (the page knows what it asked to open).
backend::AppError opener_error(std::string_view words, const OpenFailure& failure);

}  // namespace qv::commands
