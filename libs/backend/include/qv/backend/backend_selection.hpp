#pragma once
// The choice, once per process, between the demo and the real backend. The setup hook passes the
// two constructors (each holding the event sink it hands the backend), so that this choice stays
// below the shell.
#include <filesystem>
#include <functional>

#include "qv/backend/backend_fwd.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::backend {

// The sign-in state the demo starts in: off (signed out; a sign-in yields the creator account),
// signed in (with the creator account), new user (signed out; a sign-in yields an account without a
// handle).
enum class DemoAuthMode : std::uint8_t { off, signed_in, new_user };

// The two ways to make the backend, given by the setup hook, which also hands both the one event
// sink: the demo backend lives in a library above this one, so it cannot be built from here.
struct BackendFactories {
  // The demo backend over its data folder (already the "demo" subfolder) in the given mode.
  std::function<BackendHandle(const std::filesystem::path& data_dir, DemoAuthMode mode)> demo;
  // The real backend; it starts in recovery mode when its wiring fails, so it always yields one.
  std::function<BackendHandle(shell_core::StartupConfig config, ServiceOverrides overrides)> real;
};

// "QUORVEL_DEMO_AUTH", exactly "signedIn" or "newUser" (no trimming, case counts); anything else,
// unset or not UTF-8 gives off.
DemoAuthMode read_demo_auth_flag(const platform::EnvLookup& env);

// Demo mode: the demo backend with the mode above; otherwise the real backend with a copy of the
// configuration and the overrides read from `env` ("QUORVEL_DEMO_AUTH" is then not read).
BackendHandle create_backend(const shell_core::StartupConfig& config, const BackendFactories& factories,
                             const platform::EnvLookup& env);

}  // namespace qv::backend
