// The backend interface: the default bodies the demo keeps, the feature flags and the program facts
// built from it.
#include "env_map.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "../support/stub_backend.hpp"
#include "qv/backend/app_info.hpp"
#include "qv/backend/library_records/auto_update_report.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using testing::StubBackend;

template <class T>
T run(platform::Runtime& rt, asio::awaitable<T> task) {
  return platform::run_sync(rt, std::move(task));
}

TEST(BackendInterface, DefaultBodiesAreTheDemosAnswers) {
  platform::Runtime rt(1, 1);
  StubBackend demo;
  const auto refusal = [](std::string text) { return AppError{ErrorCode::Validation, std::move(text), std::nullopt}; };
  const auto larp = refusal("LARP configuration is unavailable in the demo.");

  EXPECT_EQ(run(rt, demo.larp_config_get("i1")).error(), refusal("Select and locate the VAD-IROR launcher first."));
  EXPECT_EQ(run(rt, demo.larp_game_directory_sync("i1", "r1")).error(), larp);
  EXPECT_EQ(run(rt, demo.larp_folder_open("i1", "cfg")).error(), larp);
  EXPECT_EQ(run(rt, demo.larp_config_save("i1", game::Change{})).error(), larp);
  EXPECT_EQ(run(rt, demo.diagnostics_share()).error(), refusal("Log sharing requires a signed-in account."));
  EXPECT_EQ(run(rt, demo.library_reset()).error(), refusal("The library can only be reset in recovery mode."));

  EXPECT_EQ(run(rt, demo.library_health()).value(), LibraryHealth{LibraryHealthOk{}});
  EXPECT_TRUE(run(rt, demo.revocations_list()).value().empty());
  EXPECT_TRUE(run(rt, demo.revocations_dismiss({"v1", "v2"})).has_value());
  EXPECT_EQ(run(rt, demo.updates_auto_report()).value(), std::nullopt);
  EXPECT_EQ(run(rt, demo.app_update_status()), std::nullopt);
  run(rt, demo.web_handoff(HandoffKind::collection));
}

// A backend that counts the operations whose bodies ran.
class CountingBackend : public StubBackend {
 public:
  std::atomic<int> ran{0};
  AsyncResult<std::vector<GameInstall>> games_list() override {
    ++ran;
    co_return std::vector<GameInstall>{};
  }
};

TEST(BackendInterface, NothingRunsBeforeTheTaskIsAwaited) {
  platform::Runtime rt(1, 1);
  CountingBackend backend;
  {
    auto dropped = backend.games_list();
  }
  auto kept = backend.games_list();
  EXPECT_EQ(backend.ran.load(), 0);
  EXPECT_TRUE(run(rt, std::move(kept)).has_value());
  EXPECT_EQ(backend.ran.load(), 1);
}

TEST(FeatureFlags, RealAndDemoInByteOrder) {
  const auto flags = real_feature_flags();
  std::vector<std::pair<std::string, bool>> real(flags.begin(), flags.end());
  EXPECT_EQ(real, (std::vector<std::pair<std::string, bool>>{{"collections", true},
                                                             {"creatorStudio", true},
                                                             {"deviceCodeSignIn", false},
                                                             {"loadOrderAutoSort", true},
                                                             {"profileCloudSync", false},
                                                             {"studioExtraFiles", true}}));
  auto demo = demo_feature_flags();
  EXPECT_FALSE(demo.contains("studioExtraFiles"));
  EXPECT_EQ(demo.size(), 5u);
}

TEST(AppInfo, FactsOfTheRunningProgram) {
  shell_core::StartupConfig config;
  config.app_version = "0.4.0-beta.1";
  config.channel = shell_core::BuildChannel::beta;
  config.api_base_url = "https://api.quorvel.app";
  config.data_dir = std::string("/home/u/.local/share/Quorvel\xff");
  config.logs_dir = config.data_dir / "logs";
  StubBackend real(false, real_feature_flags());
  test::EnvMap env;
  const auto info = build_app_info(config, real, env.lookup());
  EXPECT_EQ(json::to_compact(app_info_to_json(info)),
            R"({"apiOrigin":"https://api.quorvel.app","channel":"beta","dataDir":"/home/u/.local/share/Quorvel)" "\uFFFD" R"(",)"
            R"("demo":false,"flags":{"collections":true,"creatorStudio":true,"deviceCodeSignIn":false,)"
            R"("loadOrderAutoSort":true,"profileCloudSync":false,"studioExtraFiles":true},)"
            R"("logsDir":"/home/u/.local/share/Quorvel)" "\uFFFD" R"(/logs","platform":"linux","siteOrigin":"https://quorvel.app",)"
            R"("version":"0.4.0-beta.1"})");

  StubBackend demo(true, {});
  const auto demo_info = build_app_info(config, demo, env.lookup());
  EXPECT_TRUE(demo_info.demo);
  EXPECT_EQ(json::to_compact(*app_info_to_json(demo_info).find("flags")), "{}");
}

TEST(AppInfo, SiteOriginFollowsTheApiAddressAndNeverEndsInASlash) {
  const struct {
    std::string api;
    std::optional<std::string> site;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:8787", std::nullopt, "http://localhost:3000"},
      {"http://localhost:9000", "not a url", "http://localhost:3000"},
      {"http://[::1]:9000", std::nullopt, "https://quorvel.app"},
      {"https://api.example.org", std::nullopt, "https://quorvel.app"},
      {"::nonsense::", std::nullopt, "https://quorvel.app"},
      {"https://api.example.org", "https://staging.example.org/app//", "https://staging.example.org/app"},
      // Any absolute URL is taken as it is; the page opens links built on it through the
      // external-link command, which takes web and mail links only.
      {"https://api.example.org", "ftp://files.example.org/", "ftp://files.example.org"},
  };
  for (const auto& c : cases) {
    test::EnvMap env;
    if (c.site) env.vars["PUBLIC_SITE_URL"] = *c.site;
    shell_core::StartupConfig config;
    config.api_base_url = c.api;
    StubBackend backend;
    const auto info = build_app_info(config, backend, env.lookup());
    EXPECT_EQ(info.site_origin, c.expected) << c.api << " " << c.site.value_or("");
    EXPECT_EQ(info.api_origin, c.api);
  }
}

TEST(ServiceEndpoints, OverridesAreTrimmedAndUnsafeOnesIgnored) {
  test::EnvMap env;
  env.vars = {{"WORKOS_API_BASE", "   "}, {"WORKOS_CLIENT_ID", " client_1 "}, {"PUBLIC_SITE_URL", "\u3000https://s.example\u3000"}};
  auto o = read_service_overrides(env.lookup());
  EXPECT_EQ(o.identity_api_base, std::nullopt);
  EXPECT_EQ(o.identity_client_id, "client_1");
  EXPECT_EQ(o.site_url, "https://s.example");
  EXPECT_EQ(*env.asked, (std::vector<std::string>{"WORKOS_API_BASE", "WORKOS_CLIENT_ID", "PUBLIC_SITE_URL",
                                                  "QUORVEL_STAGING_ROOT"}));

  const std::pair<std::string, std::string> identity_cases[] = {
      {" https://id.example/v1 ", "https://id.example/v1"},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000/"},
      {"http://localhost:4000", "http://localhost:4000/"},
      {"http://id.example", "https://api.workos.com/"},  // tokens never go over plain http to another host
      {"ftp://id.example", "https://api.workos.com/"},
      {"not a url", "https://api.workos.com/"},
  };
  for (const auto& [value, expected] : identity_cases) {
    test::EnvMap e;
    e.vars["WORKOS_API_BASE"] = value;
    const auto config = identity_config(read_service_overrides(e.lookup()));
    EXPECT_EQ(config.api_base.href(), expected) << value;
    EXPECT_EQ(config.client_id, kBuiltInIdentityClientId);
  }
}

}  // namespace
}  // namespace qv::backend
