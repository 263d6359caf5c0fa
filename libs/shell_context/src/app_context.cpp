#include "qv/shell_context/app_context.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "qv/commands/access/permission_manifest.hpp"
#include "qv/commands/program/app_update.hpp"
#include "qv/platform/build_info.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell_core/context_thread.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::shell_context {

using namespace qv::shell_core;
namespace {

constexpr std::string_view kDevServer = "http://localhost:1420/";
#ifndef QV_UPDATER_PUBKEY
#define QV_UPDATER_PUBKEY ""
#endif
// Base64 of the minisign public-key file program updates are signed with: a setting of the build.
constexpr std::string_view kUpdaterPubkey = QV_UPDATER_PUBKEY;

WindowDefinition main_window_definition() {
  WindowDefinition w;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1440;
  w.height = 900;
  w.min_width = 1120;
  w.min_height = 720;
  w.center = true;
  w.visible = false;  // brought forward when the start-up is done
  w.decorations = false;  // the page draws its own title bar
  w.background_color = Rgba{27, 21, 48, 255};
  return w;
}

std::map<std::string, json::JsonValue, std::less<>> plugin_settings(std::string_view pubkey) {
  std::map<std::string, json::JsonValue, std::less<>> plugins;
  plugins.emplace("deep-link", json::Object{{"desktop", json::Object{{"schemes", json::Array{"quorvel"}}}}});
  // The stable channel's feeds of the built-in web API: its own, then the content-delivery file.
  json::Array endpoints;
  for (auto& text : commands::update_endpoints(kBuiltInApiOrigin, false)) endpoints.emplace_back(std::move(text));
  plugins.emplace(
      "updater",
      json::Object{
          {"endpoints", std::move(endpoints)},
          {"pubkey", pubkey},
          {"windows", json::Object{{"installMode", "passive"}}},
      });
  return plugins;
}

}  // namespace

const WindowDefinition* ShellConfig::window(std::string_view label) const {
  for (const auto& w : app.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::expected<AppContext, std::string> build_app_context(AssetTable assets, WindowIconLoader load_icon) {
  const std::string version(platform::program_version());
  ShellConfig config;
  config.product_name = std::string(kProductName);
  config.version = version;
  config.identifier = std::string(kAppIdentifier);

  config.app.windows.push_back(main_window_definition());
  config.app.security.csp = production_policy();
  config.app.security.dev_csp = development_policy();

  auto dev_url = platform::Url::parse(kDevServer);
  if (!dev_url) {
    return std::unexpected(fmt::format("the development server address {} is not a URL: {}", kDevServer,
                                       platform::describe_url_error(dev_url.error())));
  }
  config.build = BuildSection{"../ui/dist", std::move(*dev_url)};
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.windows_webview_install_mode = WebviewInstallMode::download_bootstrapper;
  config.bundle.ios_minimum_system_version = "15.0";
  config.bundle.macos_minimum_system_version = "10.13";
  config.bundle.android_min_sdk_version = 24;
  config.plugins = plugin_settings(kUpdaterPubkey);

  AssetProvider provider(std::move(assets));

  std::optional<RgbaImage> icon;
  if (load_icon) {
    auto loaded = load_icon();
    if (loaded) {
      icon = std::move(*loaded);
    } else {
      platform::log_warn(
          "qv_app::window",
          fmt::format("failed to load the default window icon from the application icon resource: {}", loaded.error()));
    }
  }

  auto parsed = platform::Version::parse(version);
  if (!parsed) {
    return std::unexpected(
        fmt::format("the program version {} is not a semantic version: {}", version, parsed.error().message()));
  }
  PackageIdentity package{std::string(kProductName), std::move(*parsed), "", kAppDescription, kPackageName};

  // The manifests, then the resolved access table of the window "main", as the gate uses them.
  auto manifests = commands::built_in_permission_manifests();
  auto table = commands::main_window_access_table();
  if (!table) return std::unexpected(std::move(table.error()));
  auto authority = commands::CommandAuthority::create(std::move(manifests), std::move(*table));

  return AppContext{std::move(config),  std::move(provider), std::move(icon), std::nullopt, std::move(package),
                    std::move(authority)};
}

AppContext run_context_build_or_exit(const std::function<std::expected<AppContext, std::string>()>& build,
                                     std::source_location where) {
  std::optional<AppContext> context;
  auto built = run_on_context_thread([&]() -> std::expected<void, std::string> {
    auto result = build();
    if (!result) return std::unexpected(std::move(result.error()));
    context.emplace(std::move(*result));
    return {};
  });
  if (!built) {
    const std::string line = fmt::format("{} (at {}:{})", built.error().message,
                                         std::filesystem::path(where.file_name()).filename().string(), where.line());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*context);
}

AppContext build_app_context_or_exit(AssetTable assets, WindowIconLoader load_icon, std::source_location where) {
  return run_context_build_or_exit(
      [&assets, &load_icon] { return build_app_context(std::move(assets), std::move(load_icon)); }, where);
}

}  // namespace qv::shell_context
