#pragma once
// The folders whose reports the program reads back, sends and prunes (the app's crash reports, the
// game's crash and session reports) and the folder the diagnostics bundle is written to. Another
// user who could change one of them, or a folder above it, could choose what is sent in the user's
// name or swap the folder for a link to the user's own files: such a folder is not used.
#include <filesystem>
#include <optional>
#include <string>

namespace qv::diagnostics {

// The sentence refusing a folder of reports (named "The crash reports folder"), or none when it and
// the folders above it pass. Changes nothing.
std::optional<std::string> unsafe_report_folder(const std::filesystem::path& folder);
// The same for the folder of the diagnostics bundle ("The diagnostics folder").
std::optional<std::string> unsafe_diagnostics_folder(const std::filesystem::path& folder);

}  // namespace qv::diagnostics
