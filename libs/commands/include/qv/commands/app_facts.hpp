#pragma once
// The program facts of `app_info` (and of the diagnostics bundle) from the shared state.
#include "qv/backend/app_info.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/platform/known_folders.hpp"

namespace qv::commands {

// The state's configuration and backend; the web site overrides come from `env`.
backend::AppInfo build_app_info(const AppState& state, const platform::EnvLookup& env = platform::system_environment());

}  // namespace qv::commands
