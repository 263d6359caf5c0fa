#include "qv/backend/app_info.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

std::string_view app_platform_name(AppPlatform platform) {
  switch (platform) {
    case AppPlatform::windows: return "windows";
    case AppPlatform::linux: return "linux";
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
  info.platform = AppPlatform::linux;
  info.data_dir = platform::utf8_lossy(config.data_dir.native());
  info.logs_dir = platform::utf8_lossy(config.logs_dir.native());
  info.api_origin = config.api_base_url;
  info.site_origin = resolve_service_endpoints(config.api_base_url, env);
  info.flags = backend.feature_flags();
  info.demo = backend.is_demo();
  return info;
}

std::string app_info_to_text(const AppInfo& info) {
  std::string out = R"({"version":)";
  json::write_string(info.version, out);
  out += R"(,"channel":)";
  json::write_string(shell_core::channel_text(info.channel), out);
  out += R"(,"platform":)";
  json::write_string(app_platform_name(info.platform), out);
  out += R"(,"dataDir":)";
  json::write_string(info.data_dir, out);
  out += R"(,"logsDir":)";
  json::write_string(info.logs_dir, out);
  out += R"(,"apiOrigin":)";
  json::write_string(info.api_origin, out);
  out += R"(,"siteOrigin":)";
  json::write_string(info.site_origin, out);
  out += R"(,"flags":{)";
  bool first = true;
  for (const auto& [name, on] : info.flags) {
    if (!first) out += ',';
    first = false;
    json::write_string(name, out);
    out += on ? ":true" : ":false";
  }
  out += R"(},"demo":)";
  out += info.demo ? "true}" : "false}";
  return out;
}

json::JsonValue app_info_to_json(const AppInfo& info) {
  // The same members, read back as a value: the text above is the one writer of the facts.
  auto value = json::parse(app_info_to_text(info));
  return value ? std::move(*value) : json::JsonValue(nullptr);
}

}  // namespace qv::backend
