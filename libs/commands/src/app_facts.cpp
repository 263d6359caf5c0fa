#include "qv/commands/app_facts.hpp"

namespace qv::commands {

backend::AppInfo build_app_info(const AppState& state, const platform::EnvLookup& env) {
  return backend::build_app_info(state.config(), *state.backend(), env);
}

}  // namespace qv::commands
