#pragma once
// The program's context: everything the shell starts from and enforces, built once at start on
// the context thread and never changed afterwards. The shell configuration (identity, the one
// window "main", the content policy, build, bundle and plug-in settings), the embedded web
// interface, the window icon, the package identity and the command authority that decides which
// commands the page may call. Every value is a constant of the program; nothing is read from a
// file or the environment.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "qv/commands/access/command_access.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"
#include "qv/shell_core/app_request.hpp"
#include "qv/shell_core/asset_table.hpp"
#include "qv/shell_core/content_policy.hpp"

namespace qv::shell_context {

using namespace qv::shell_core;

// An image as pixel bytes: red, green, blue, alpha for each pixel, the top row first.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One window of the shell, by the keys of a window definition. Values left unset keep the shell's
// own behaviour for an absent value.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a path inside the embedded assets
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  std::optional<Rgba> background_color;
  bool focus = true, focusable = true, shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool drag_drop_enabled = true;  // files dropped on the window reach the program
  bool browser_accelerator_keys = true, allow_link_preview = true, general_autofill_enabled = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
  bool incognito = false, zoom_hotkeys_enabled = false, javascript_disabled = false;
  std::optional<bool> devtools;  // unset: only in builds for development
  std::optional<std::string> user_agent, theme;
  std::optional<std::filesystem::path> data_directory;
};

// The security record: the two content policies and the settings that go with them.
struct SecurityConfig {
  std::optional<CspDirectives> csp;      // enforced on every page served
  std::optional<CspDirectives> dev_csp;  // for runs against the development server only
  bool freeze_prototype = true;
  PolicyModification dangerous_disable_asset_csp_modification = false;  // sources may be added everywhere
  bool asset_protocol_enabled = false;
  // The paths the local-file protocol may hand out, and those it may not when given; nothing.
  struct AssetProtocolScope {
    std::vector<std::string> allow;
    std::optional<std::vector<std::string>> deny;
  };
  AssetProtocolScope asset_protocol_scope;
  // How the page reaches the native side: directly through the bridge, which announces it.
  std::string pattern = "brownfield";
  // Capabilities listed here, each by its name or written out in full; none: the window's
  // command access comes from the command authority.
  std::vector<std::string> capabilities;
  // Headers every response of the page server carries besides its own; none.
  std::optional<ExtraHeaders> headers;
};

struct AppSection {
  std::vector<WindowDefinition> windows;
  SecurityConfig security;
  bool with_global_api = false;
};

struct BuildSection {
  std::filesystem::path frontend_dist;  // relative to the configuration's folder
  platform::Url dev_url;                // the web interface's development server
};

// How the web view's runtime comes onto a Windows machine. Only a fixed runtime shipped with the
// program has an effect at run time; this program uses none, and the Linux shell runs on the
// system's WebKitGTK whatever the value.
enum class WebviewInstallMode { download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime, skip };

struct BundleSection {
  std::vector<std::string> icons;  // packaging only
  WebviewInstallMode windows_webview_install_mode = WebviewInstallMode::download_bootstrapper;
  std::string ios_minimum_system_version;
  std::string macos_minimum_system_version;
  std::uint32_t android_min_sdk_version = 0;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  // The JSON value each plug-in is started with, by plug-in name ("deep-link", "updater").
  std::map<std::string, json::JsonValue, std::less<>> plugins;

  // The definition of the window with this label, or nullptr.
  const WindowDefinition* window(std::string_view label) const;
};

struct PackageIdentity {
  std::string name;
  platform::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr std::string_view kProductName = "Quorvel VI";
inline constexpr std::string_view kAppIdentifier = "app.quorvel.desktop";
inline constexpr std::string_view kPackageName = "qv-app";
inline constexpr std::string_view kAppDescription = "Quorvel VI, desktop mod app on WebKitGTK";

struct AppContext {
  ShellConfig config;
  AssetProvider assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> tray_icon;  // none
  PackageIdentity package;
  commands::CommandAuthority authority;
};

// Reads the program's own window icon; an error text when it cannot.
using WindowIconLoader = std::function<std::expected<RgbaImage, std::string>()>;

// Builds the context from the embedded assets: every value is a constant of the program (the
// version is the program's own, the update key the one this build was made with). The window
// icon comes from `load_icon`, the loader of the window library above this one; one that cannot
// read it is no failure: one warning ("failed to load the default window icon from the application
// icon resource: {}") and no default icon. A version that is no semantic version or a
// development address that is no URL fail the build.
std::expected<AppContext, std::string> build_app_context(AssetTable assets, WindowIconLoader load_icon = {});

// Runs `build` on the context thread (8 MiB of stack) while the caller waits and answers its
// context. A failed build writes one line on standard error ("the generated context failed
// during its creation: {cause} (at {file}:{line})", the file and line of `where`, the place that
// asked for the context) and ends the process with exit code 101, before any window exists;
// memory running out ends it at once with a report of that instead.
AppContext run_context_build_or_exit(const std::function<std::expected<AppContext, std::string>()>& build,
                                     std::source_location where = std::source_location::current());

// build_app_context on the context thread, as the program's entry module starts; a failure names
// that place.
AppContext build_app_context_or_exit(AssetTable assets, WindowIconLoader load_icon,
                                     std::source_location where = std::source_location::current());

}  // namespace qv::shell_context
