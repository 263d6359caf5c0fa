#include "qv/shell_core/plugin_settings.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/parse.hpp"

namespace qv::shell_core {
namespace {

json::JsonValue parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::JsonValue();
}

// Only https; plain http to this machine only where the caller allows it (the tests' servers).
TEST(UpdaterSettings, EndpointsAndDownloadsMustBeHttps) {
  struct Case {
    std::string_view url;
    bool accepted;
    bool accepted_with_loopback_http;
  };
  const Case cases[] = {
      {"https://api.quorvel.app/v1/app/update/{{target}}", true, true},
      {"HTTPS://Updates.Quorvel.App/app/latest-stable.json", true, true},
      {"http://127.0.0.1:8787/update", false, true},
      {"http://localhost:1420/", false, true},
      {"http://[::1]/latest.json", false, true},
      {"http://api.quorvel.app/v1/update", false, false},
      {"http://127.0.0.1.example.com/", false, false},
      {"ftp://updates.quorvel.app/latest.json", false, false},
      {"quorvel://update", false, false},
  };
  const UpdateTransport tests_transport{.loopback_http = true};
  for (const auto& c : cases) {
    auto endpoint = check_update_endpoint(c.url);
    ASSERT_EQ(endpoint.has_value(), c.accepted) << c.url;
    if (!c.accepted) {
      EXPECT_EQ(endpoint.error(), kInsecureEndpointText) << c.url;
    }
    EXPECT_EQ(check_update_endpoint(c.url, tests_transport).has_value(), c.accepted_with_loopback_http) << c.url;
    // A package's address is taken whatever its scheme; only the warning before its download asks
    // whether it is secure.
    auto download = check_update_download_url(c.url);
    ASSERT_TRUE(download) << c.url;
    EXPECT_EQ(update_download_is_secure(*download), c.accepted) << c.url;
    EXPECT_EQ(update_download_is_secure(*download, tests_transport), c.accepted_with_loopback_http) << c.url;
  }
  EXPECT_FALSE(check_update_download_url("not a url"));

  // A replacement list: empty, all good, one bad.
  EXPECT_EQ(check_update_endpoints({}).error(), kNoEndpointsText);
  std::vector<std::string> good{"https://a.example/x", "https://127.0.0.1:9/y"};
  EXPECT_EQ(check_update_endpoints(good)->size(), 2u);
  std::vector<std::string> local{"https://a.example/x", "http://127.0.0.1:9/y"};
  ASSERT_FALSE(check_update_endpoints(local));
  EXPECT_EQ(check_update_endpoints(local).error(), kInsecureEndpointText);
  EXPECT_EQ(check_update_endpoints(local, tests_transport)->size(), 2u);
  std::vector<std::string> bad{"https://a.example/x", "http://b.example/y"};
  EXPECT_EQ(check_update_endpoints(bad, tests_transport).error(), kInsecureEndpointText);
}

TEST(UpdaterSettings, ReadsTheConfiguredValueAndRefusesWhatCannotBeUsed) {
  auto settings = read_updater_settings(parse(R"({"endpoints": ["https://api.quorvel.app/v1/app/update/{{target}}/{{arch}}/{{current_version}}?channel=stable", "https://updates.quorvel.app/app/latest-stable.json"], "pubkey": "cHVi", "windows": {"installMode": "quiet"}})"));
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 2u);
  EXPECT_EQ(settings->endpoints[1].href(), "https://updates.quorvel.app/app/latest-stable.json");
  EXPECT_EQ(settings->pubkey, "cHVi");
  EXPECT_EQ(settings->install_mode, InstallMode::quiet);
  // "windows" or its "installMode" absent: passive.
  EXPECT_EQ(read_updater_settings(parse(R"({"pubkey": ""})"))->install_mode, InstallMode::passive);
  EXPECT_EQ(read_updater_settings(parse(R"({"pubkey": "", "windows": {}})"))->install_mode, InstallMode::passive);

  struct Bad {
    std::string_view json;
    std::string_view cause;
  };
  const Bad bad[] = {
      {R"({"endpoints": []})", "missing field `pubkey`"},
      {R"({"endpoints": ["http://updates.quorvel.app/x"], "pubkey": "k"})", kInsecureEndpointText},
      {R"({"endpoints": ["http://127.0.0.1:8787/x"], "pubkey": "k"})", kInsecureEndpointText},
      {R"({"endpoints": ["no url"], "pubkey": "k"})", "is not a URL"},
      {R"({"endpoints": "https://a.example", "pubkey": "k"})", "`endpoints` must be a list of texts"},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true})", "`dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": true})", "`dangerousAcceptInvalidCerts`"},
      {R"({"pubkey": "k", "windows": {"installMode": "loud"}})", "unknown `installMode`"},
      {R"([])", "must be an object"},
  };
  for (const auto& b : bad) {
    auto r = read_updater_settings(parse(b.json));
    ASSERT_FALSE(r) << b.json;
    EXPECT_NE(r.error().find("plugin `updater`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(b.cause), std::string::npos) << r.error();
  }
}

TEST(UpdaterSettings, FillsThePlaceholdersOfPathAndQuery) {
  const UpdateTarget target{"linux", "x86_64", "unknown"};
  auto api = platform::Url::parse(
      "https://api.quorvel.app/v1/app/update/{{target}}/{{arch}}/{{current_version}}?channel=stable&kind={{bundle_type}}");
  ASSERT_TRUE(api);
  // The parser encodes the braces of the path, not those of the query.
  EXPECT_NE(api->href().find("%7B%7Btarget%7D%7D"), std::string::npos);
  struct Case {
    std::string_view version;
    std::string_view url;
  };
  const Case cases[] = {
      {"0.2.12", "https://api.quorvel.app/v1/app/update/linux/x86_64/0.2.12?channel=stable&kind=unknown"},
      {"1.4.0+7", "https://api.quorvel.app/v1/app/update/linux/x86_64/1.4.0%2B7?channel=stable&kind=unknown"},
      {"0.3.0-nightly.7", "https://api.quorvel.app/v1/app/update/linux/x86_64/0.3.0-nightly.7?channel=stable&kind=unknown"},
  };
  for (const auto& c : cases) {
    auto filled = fill_update_endpoint(*api, c.version, target);
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(filled->href(), c.url);
  }
  auto cdn = platform::Url::parse("https://updates.quorvel.app/app/latest-stable.json");
  EXPECT_EQ(fill_update_endpoint(*cdn, "0.2.12", target)->href(), cdn->href());
  EXPECT_EQ(current_update_target().target, "linux");
}

TEST(DeepLinkSettings, OnlyALoneLinkOfAConfiguredSchemeCounts) {
  auto one = read_deep_link_settings(parse(R"({"desktop": {"schemes": ["quorvel"]}, "mobile": [{"host": "x"}]})"));
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->desktop.size(), 1u);
  auto list = read_deep_link_settings(
      parse(R"({"desktop": [{"schemes": ["other"], "name": "Other"}, {"schemes": ["quorvel"], "domains": []}]})"));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->desktop.size(), 2u);
  EXPECT_EQ(list->desktop[0].name, "Other");
  EXPECT_FALSE(read_deep_link_settings(parse(R"({"desktop": {"schemes": "quorvel"}})")));
  EXPECT_FALSE(read_deep_link_settings(parse(R"({"desktop": {"domains": []}})")));
  EXPECT_TRUE(read_deep_link_settings(parse(R"({})"))->desktop.empty());

  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"/usr/bin/quorvel", "quorvel://mod/ab/cd"}, "quorvel://mod/ab/cd"},
      {{"/usr/bin/quorvel", "QUORVEL://mod/ab/cd"}, "quorvel://mod/ab/cd"},
      {{"/usr/bin/quorvel"}, std::nullopt},
      {{"/usr/bin/quorvel", "quorvel://mod/ab/cd", "--demo"}, std::nullopt},
      {{"/usr/bin/quorvel", "https://quorvel.app/mod/ab/cd"}, std::nullopt},
      {{"/usr/bin/quorvel", "/home/me/mod.qorv"}, std::nullopt},
      {{"/usr/bin/quorvel", "quorvel"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_link_from_command_line(c.args, *one), c.link) << c.args.back();
    EXPECT_EQ(deep_link_from_command_line(c.args, *list), c.link) << c.args.back();
  }
}

}  // namespace
}  // namespace qv::shell_core
