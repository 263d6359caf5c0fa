#include "qv/backend/backend_selection.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::backend {

DemoAuthMode read_demo_auth_flag(const platform::EnvLookup& env) {
  const auto value = env("QUORVEL_DEMO_AUTH");
  if (!value || !platform::is_valid_utf8(*value)) return DemoAuthMode::off;
  if (*value == "signedIn") return DemoAuthMode::signed_in;
  if (*value == "newUser") return DemoAuthMode::new_user;
  return DemoAuthMode::off;
}

BackendHandle create_backend(const shell_core::StartupConfig& config, const BackendFactories& factories,
                             const platform::EnvLookup& env) {
  if (config.demo) return factories.demo(config.data_dir, read_demo_auth_flag(env));
  return factories.real(shell_core::clone_startup_config(config), read_service_overrides(env));
}

}  // namespace qv::backend
