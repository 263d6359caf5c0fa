#include "qv/shell_context/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "qv/commands/access/command_access.hpp"
#include "qv/commands/program/app_update.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::shell_core {
AssetTable test_asset_table();
}

namespace qv::shell_context {

using namespace qv::shell_core;


namespace {

std::expected<RgbaImage, std::string> small_icon() { return RgbaImage{std::vector<std::uint8_t>(4 * 2 * 2, 255), 2, 2}; }

std::expected<AppContext, std::string> build() { return build_app_context(test_asset_table(), small_icon); }

TEST(AppContext, HoldsTheIdentityTheWindowAndTheAuthority) {
  auto context = build();
  ASSERT_TRUE(context) << context.error();
  const ShellConfig& config = context->config;
  EXPECT_EQ(config.product_name, "Quorvel VI");
  EXPECT_EQ(config.version, "0.2.12");
  EXPECT_EQ(config.identifier, kAppIdentifier);

  const PackageIdentity& package = context->package;
  EXPECT_EQ(package.name, "Quorvel VI");
  EXPECT_EQ(package.version, (platform::Version{0, 2, 12, "", ""}));
  EXPECT_EQ(package.package_name, "qv-app");
  EXPECT_TRUE(package.authors.empty());
  EXPECT_EQ(package.description.size(), 40u);

  ASSERT_EQ(config.app.windows.size(), 1u);
  const WindowDefinition* main = config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(config.window("Main"), nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Quorvel VI");
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 1120);
  EXPECT_EQ(main->min_height, 720);
  EXPECT_FALSE(main->max_width);
  EXPECT_FALSE(main->x);
  EXPECT_TRUE(main->center);
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->drag_drop_enabled);
  EXPECT_TRUE(main->resizable);
  EXPECT_EQ(main->background_color, (Rgba{27, 21, 48, 255}));
  EXPECT_FALSE(main->devtools);

  ASSERT_TRUE(config.app.security.csp);
  EXPECT_EQ(*config.app.security.csp->find("form-action"), "'none'");
  ASSERT_TRUE(config.app.security.dev_csp);
  EXPECT_EQ(config.app.security.dev_csp->find("form-action"), nullptr);
  EXPECT_TRUE(config.app.security.freeze_prototype);
  EXPECT_EQ(config.app.security.pattern, "brownfield");
  EXPECT_FALSE(config.app.security.headers);

  EXPECT_EQ(config.build.frontend_dist, "../ui/dist");
  EXPECT_EQ(config.build.dev_url.href(), "http://localhost:1420/");
  EXPECT_EQ(config.bundle.icons.size(), 5u);
  EXPECT_EQ(config.bundle.icons.front(), "icons/32x32.png");
  EXPECT_NE(config.bundle.windows_webview_install_mode, WebviewInstallMode::fixed_runtime);

  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 2u);
  EXPECT_FALSE(context->tray_icon);
  EXPECT_TRUE(context->assets.load("/index.html"));

  // The authority: 240 keys, 242 grants, nothing denied.
  const auto& table = context->authority.table();
  std::size_t grants = 0;
  for (const auto& [key, list] : table.allowed_commands) grants += list.size();
  EXPECT_EQ(table.allowed_commands.size(), 240u);
  EXPECT_EQ(grants, 242u);
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_TRUE(table.app_commands_gated);
  EXPECT_EQ(context->authority.manifests().size(), 19u);
}

TEST(AppContext, PluginSettingsReadBackAndPassTheirOwnRules) {
  auto context = build();
  ASSERT_TRUE(context);
  const auto& plugins = context->config.plugins;
  ASSERT_EQ(plugins.size(), 2u);

  auto deep_link = read_deep_link_settings(plugins.find("deep-link")->second);
  ASSERT_TRUE(deep_link) << deep_link.error();
  ASSERT_EQ(deep_link->desktop.size(), 1u);
  EXPECT_EQ(deep_link->desktop[0].schemes, std::vector<std::string>{"quorvel"});

  auto updater = read_updater_settings(plugins.find("updater")->second);
  ASSERT_TRUE(updater) << updater.error();
  // The key this build was made with (a build setting; none in a test build).
  EXPECT_TRUE(std::ranges::all_of(updater->pubkey, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; }));
  EXPECT_EQ(updater->install_mode, InstallMode::passive);
  ASSERT_EQ(updater->endpoints.size(), 2u);
  auto first = fill_update_endpoint(updater->endpoints[0], "0.2.12", {"windows", "x86_64", "nsis"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), "/v1/app/update/windows/x86_64/0.2.12");
  EXPECT_EQ(first->query(), "channel=stable");
  EXPECT_EQ(updater->endpoints[1].path(), "/app/latest-stable.json");
  EXPECT_EQ(updater->endpoints[1].scheme(), "https");
  // The very feeds a check of the stable channel asks, the content-delivery file on the same origin.
  const auto feeds = commands::update_endpoints(kBuiltInApiOrigin, false);
  ASSERT_EQ(feeds.size(), 2u);
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    EXPECT_EQ(updater->endpoints[i].href(), platform::Url::parse(feeds[i]).value().href()) << feeds[i];
  }
}

// An icon that cannot be read is one warning and no icon; a window is then built without one.
TEST(AppContext, AnUnreadableIconIsOneWarningAndNoIcon) {
  platform::LogCapture capture;
  auto context = build_app_context(test_asset_table(), []() -> std::expected<RgbaImage, std::string> {
    return std::unexpected("no icon in the program");
  });
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->default_window_icon);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::LogLevel::warn);
  EXPECT_EQ(records[0].message,
            "failed to load the default window icon from the application icon resource: no icon in the program");
  // Without a loader there is no icon and nothing to say.
  platform::LogCapture quiet;
  auto without = build_app_context(test_asset_table());
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->default_window_icon);
  EXPECT_TRUE(quiet.records().empty());
}

TEST(AppContextDeathTest, AFailedBuildEndsTheProgramWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_context_build_or_exit([]() -> std::expected<AppContext, std::string> {
                return std::unexpected("the program version 0.2 is not a semantic version");
              }),
              testing::ExitedWithCode(101),
              "the generated context failed during its creation: the program version 0.2 is not a semantic version "
              "\\(at app_context_test\\.cpp:[0-9]+\\)");
  EXPECT_EQ(build_app_context_or_exit(test_asset_table(), small_icon).package.version.minor, 2u);
}

}  // namespace
}  // namespace qv::shell_context
