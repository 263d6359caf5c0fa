#pragma once
// The maintenance commands of the storage, diagnostics and recovery screens: caches_clear
// ({"freedBytes"}), data_dir_move ({"path"}: a folder the user picked; the job's {"jobId"}),
// library_health (how the library opened at start), library_reset (recovery mode only; the
// program starts again after it) and logs_open (the log folder in the file browser).
#include <functional>
#include <string>

#include "qv/backend/real_backend/library_health.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/desktop/opener.hpp"

namespace qv::commands {

// What the maintenance commands ask of the shell around them.
struct MaintenanceShell {
  // Asks for the program to start again; returns at once (the reply still reaches the page).
  std::function<void()> restart;
  // Opens the log folder's URI in the file browser.
  UriLauncher open_uri = system_uri_launcher();
};

// The state must outlive the table.
void add_maintenance_commands(CommandTable& table, AppState& state, MaintenanceShell shell);

// {"mode":"ok"}, {"mode":"restored","backupAt":text or null} or
// {"mode":"recovery","reason":"damaged"|"tooNew"|"unavailable","message":text,"journals":n}.
std::string library_health_to_json(const backend::LibraryHealth& health);

}  // namespace qv::commands
