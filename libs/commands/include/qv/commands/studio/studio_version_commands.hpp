#pragma once
// The studio's package and version commands: inspect and test-install a package, publish it as a
// version with its extra files, pause, resume and cancel the version's uploads, read the version's
// review pipeline, and edit, yank and trim a version.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::commands {

// studio_package_inspect, studio_test_install, studio_publish, studio_upload_pause,
// studio_upload_resume, studio_upload_cancel, studio_version_status, studio_version_update,
// studio_version_yank, studio_version_file_remove. Paths pass the picked-path rules here, before
// the backend is called; a package inside the studio's build folder needs no pick. The inspection
// reads the package on the runtime's blocking pool and needs neither the library nor a sign-in.
void add_studio_version_commands(CommandTable& table, AppState& state, platform::Runtime& runtime);

}  // namespace qv::commands
