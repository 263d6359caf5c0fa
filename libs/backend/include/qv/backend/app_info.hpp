#pragma once
// The facts about the running program that the page asks for first (`app_info`): version and
// channel, platform, data and log folders, the web API and web site origins, the backend's feature
// flags and whether it is the demo.
#include <string>

#include "qv/backend/backend_fwd.hpp"
#include "qv/backend/feature_flags.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::backend {

// "windows", "linux", "macos", "browser". (The program is built without GNU extensions, under
// which "linux" would be a predefined macro.)
enum class AppPlatform : std::uint8_t { windows, linux, macos, browser };
std::string_view app_platform_name(AppPlatform platform);

struct AppInfo {
  std::string version;
  shell_core::BuildChannel channel = shell_core::BuildChannel::stable;
  AppPlatform platform = AppPlatform::linux;
  std::string data_dir;  // bytes that are not UTF-8 shown as U+FFFD
  std::string logs_dir;
  std::string api_origin;   // the configured API address as stored
  std::string site_origin;  // never ends in "/"
  FeatureFlags flags;
  bool demo = false;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// Never fails. `env` supplies the site overrides ("PUBLIC_SITE_URL").
AppInfo build_app_info(const shell_core::StartupConfig& config, const Backend& backend, const platform::EnvLookup& env);

// The facts as compact JSON text, the nine members in the order "version", "channel",
// "platform", "dataDir", "logsDir", "apiOrigin", "siteOrigin", "flags" (by name), "demo".
std::string app_info_to_text(const AppInfo& info);
// The same facts as a JSON value (for the diagnostics bundle).
json::JsonValue app_info_to_json(const AppInfo& info);

}  // namespace qv::backend
