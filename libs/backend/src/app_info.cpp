#include "qv/backend/app_info.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

std::string_view app_platform_name(AppPlatform platform) {
  switch (platform) {
    case AppPlatform::windows: return "windows";
    case AppPlatform::linux_: return "linux";
    case AppPlatform::macos: return "macos";
    case AppPlatform::browser: return "browser";
  }
  return "linux";
}

AppInfo build_app_info(const shell_core::StartupConfig& config, const Backend& backend, const platform::EnvLookup& env) {
  AppInfo info;
  info.version = config.app_version;
  info.channel = config.channel;
  // This build runs on Linux; the page must not assume Windows.
  info.platform = AppPlatform::linux_;
  info.data_dir = platform::utf8_lossy(config.data_dir.native());
  info.logs_dir = platform::utf8_lossy(config.logs_dir.native());
  info.api_origin = config.api_base_url;
  info.site_origin = resolve_service_endpoints(config.api_base_url, env);
  info.flags = backend.feature_flags();
  info.demo = backend.is_demo();
  return info;
}

json::Value app_info_to_json(const AppInfo& info) {
  json::Object flags;
  for (const auto& [name, on] : info.flags) flags.insert_or_assign(name, on);
  return json::Object{
      {"version", info.version},
      {"channel", std::string(shell_core::channel_text(info.channel))},
      {"platform", std::string(app_platform_name(info.platform))},
      {"dataDir", info.data_dir},
      {"logsDir", info.logs_dir},
      {"apiOrigin", info.api_origin},
      {"siteOrigin", info.site_origin},
      {"flags", std::move(flags)},
      {"demo", info.demo},
  };
}

}  // namespace qv::backend
