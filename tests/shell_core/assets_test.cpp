#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/shell_core/app_request.hpp"
#include "qv/shell_core/embedded_assets.hpp"

namespace qv::shell_core {

AssetTable test_asset_table();

namespace {

const std::string kOrigin(kAppOrigin);

std::string url(std::string_view path) { return kOrigin + std::string(path); }

std::string script_source(std::string_view bytes) {
  auto digest = platform::sha256(bytes);
  return "'sha256-" + platform::base64_encode(std::span<const std::uint8_t>(digest)) + "'";
}

std::string page_of(const AssetProvider& assets) {
  auto bytes = assets.load("/index.html").value();
  return {bytes.begin(), bytes.end()};
}

// Checks that hold for any table: the test table and the interface built into the program.
void check_table(const AssetTable& table) {
  AssetProvider assets(table);
  const PagePolicy policy;
  ASSERT_TRUE(assets.load("/index.html"));

  for (std::string_view path : {"/", "/index.html", "/mods/ab/cd", "/settings/", "/index.html?x=1#top", "/INDEX.HTML"}) {
    auto response = serve_app_request(assets, policy, url(path), kOrigin);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, page_of(assets)) << path;
    EXPECT_EQ(*response.header("Content-Type"), "text/html") << path;
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), kOrigin);
    ASSERT_TRUE(response.header("Content-Security-Policy")) << path;
  }
  auto csp = *serve_app_request(assets, policy, url("/"), kOrigin).header("Content-Security-Policy");
  // Without a production policy pages go out without a policy header.
  EXPECT_FALSE(serve_app_request(assets, PagePolicy{std::nullopt, false, std::nullopt}, url("/"), kOrigin).header("Content-Security-Policy"));
  std::string script_src = "script-src 'self'";
  for (const auto& h : table.global_hashes) script_src += " " + std::string(h.source);
  EXPECT_NE(csp.find(script_src + ";"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);

  // Every script hashes to a source of the policy; nothing else carries a policy header.
  std::set<std::string_view> sources;
  for (const auto& h : table.global_hashes) sources.insert(h.source);
  EXPECT_TRUE(std::is_sorted(table.global_hashes.begin(), table.global_hashes.end(),
                             [](const ScriptHash& a, const ScriptHash& b) { return a.source < b.source; }));
  std::set<std::string> served;  // two scripts with the same bytes share one source
  for (const auto& [key, stream] : assets.table().assets.entries) {
    EXPECT_TRUE(table.assets.find(key)) << key;
    auto response = serve_app_request(assets, policy, url(key), kOrigin);
    auto bytes = assets.load(key).value();
    EXPECT_EQ(response.body, std::string(bytes.begin(), bytes.end())) << key;
    if (key.ends_with(".js")) {
      served.insert(script_source(response.body));
      EXPECT_EQ(*response.header("Content-Type"), "text/javascript");
      EXPECT_TRUE(sources.contains(script_source(response.body))) << key;
    }
    EXPECT_EQ(response.header("Content-Security-Policy") != nullptr, key.ends_with(".html")) << key;
  }
  EXPECT_EQ(served.size(), sources.size());
  EXPECT_EQ(sources.size(), table.global_hashes.size());
  EXPECT_EQ(assets.policy_hashes("/index.html").size(), table.global_hashes.size());
  EXPECT_EQ(assets.policy_hashes("/nothing.html").size(), table.global_hashes.size());
}

TEST(Assets, TestTableServesPagesScriptsAndFallbacks) { check_table(test_asset_table()); }

TEST(Assets, EmbeddedInterfaceServesPagesScriptsAndFallbacks) { check_table(embedded_asset_table()); }

// The interface built into the program (or the placeholder page built in its stead) keeps the
// layout the page server and the policy rely on, and the page the window opens.
TEST(Assets, EmbeddedInterfaceKeepsItsLayoutAndPage) {
  AssetProvider assets(embedded_asset_table());
  const std::regex asset_key(R"re(/assets/[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.[a-z0-9]+)re");
  std::set<std::string> keys;
  for (const auto& [key, stream] : assets.table().assets.entries) {
    keys.emplace(key);
    EXPECT_TRUE(key == "/index.html" || key == "/logo.svg" || std::regex_match(std::string(key), asset_key)) << key;
  }
  EXPECT_TRUE(keys.contains("/logo.svg"));

  const std::string page = page_of(assets);
  for (std::string_view part : {R"(<html lang="en">)", R"(<meta charset="UTF-8" />)",
                                R"(<meta name="viewport" content="width=device-width, initial-scale=1.0" />)",
                                R"(<meta name="color-scheme" content="light dark" />)",
                                R"(<link rel="icon" type="image/svg+xml" href="/logo.svg" />)", "<title>Quorvel VI</title>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  auto all = [&](const char* pattern) {
    const std::regex re(pattern);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  };
  // One entry module and one stylesheet, both named "index", each a file of the table.
  const auto scripts = all(R"re(<script type="module" crossorigin src="([^"]+)"></script>)re");
  ASSERT_EQ(scripts.size(), 1u) << page;
  EXPECT_TRUE(std::regex_match(scripts[0], std::regex(R"re(/assets/index-[A-Za-z0-9_-]{8}\.js)re"))) << scripts[0];
  EXPECT_TRUE(keys.contains(scripts[0]));
  const auto sheets = all(R"re(<link rel="stylesheet" crossorigin href="([^"]+)">)re");
  ASSERT_EQ(sheets.size(), 1u) << page;
  EXPECT_TRUE(std::regex_match(sheets[0], std::regex(R"re(/assets/index-[A-Za-z0-9_-]{8}\.css)re"))) << sheets[0];
  EXPECT_TRUE(keys.contains(sheets[0]));
  for (const auto& preload : all(R"re(<link rel="modulepreload" crossorigin href="([^"]+)">)re")) {
    EXPECT_TRUE(keys.contains(preload)) << preload;
  }
  // No inline script or style: the one script element loads a file, and the body holds only "root".
  EXPECT_EQ(all("(<script)").size(), 1u);
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_TRUE(std::regex_search(page, std::regex(R"re(<body>\s*<div id="root"></div>\s*</body>)re"))) << page;
}

// Extra response headers of the security settings go out with every answer, pages and scripts
// alike, after the server's own; without any, only the server's own.
TEST(Assets, ExtraHeadersGoWithEveryResponse) {
  AssetProvider assets(test_asset_table());
  PagePolicy policy;
  EXPECT_EQ(serve_app_request(assets, policy, url("/"), kOrigin).headers.size(), 3u);
  policy.headers = ExtraHeaders{{"Cross-Origin-Opener-Policy", "same-origin"}};
  for (std::string_view path : {"/", "/assets/index-Te5tPage.js"}) {
    auto response = serve_app_request(assets, policy, url(path), kOrigin);
    ASSERT_TRUE(response.header("Cross-Origin-Opener-Policy")) << path;
    EXPECT_EQ(*response.header("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(response.headers.back().first, "Cross-Origin-Opener-Policy");
  }
}

TEST(Assets, PathVariantsFindTheEntryModule) {
  AssetProvider assets(test_asset_table());
  const PagePolicy policy;
  auto entry = assets.load("/assets/index-Te5tPage.js").value();
  for (std::string_view path : {"/assets/index-Te5tPage.js", "/assets/index%2DTe5tPage.js", "/assets%5Cindex-Te5tPage.js",
                                "//assets/./index-Te5tPage.js", "/assets/index-Te5tPage.js?v=1", "/./assets//index-Te5tPage.js/"}) {
    auto response = serve_app_request(assets, policy, url(path), kOrigin);
    EXPECT_EQ(response.body, std::string(entry.begin(), entry.end())) << path;
    EXPECT_EQ(*response.header("Content-Type"), "text/javascript") << path;
  }
  // A missing script gets the page, typed by the requested name.
  auto missing = serve_app_request(assets, policy, url("/x.js"), kOrigin);
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, page_of(assets));
  EXPECT_EQ(*missing.header("Content-Type"), "text/javascript");
  EXPECT_TRUE(missing.header("Content-Security-Policy"));
  // Another origin gives the empty path, so the page.
  EXPECT_EQ(serve_app_request(assets, policy, "https://evil.example/assets/index-Te5tPage.js", kOrigin).body,
            page_of(assets));
  EXPECT_EQ(*serve_app_request(assets, policy, url("/logo.svg"), kOrigin).header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(*serve_app_request(assets, policy, url("/assets/index-Sty1e_ab.css"), kOrigin).header("Content-Type"),
            "text/css");
}

TEST(Assets, DamagedStreamsAndEmptyMapsAnswerAbsent) {
  AssetTable table = test_asset_table();
  std::vector<AssetEntry> entries(table.assets.entries.begin(), table.assets.entries.end());
  for (auto& e : entries) {
    if (e.key == "/assets/index-Te5tPage.js") e.stream = e.stream.first(e.stream.size() / 2);
    if (e.key == "/logo.svg") e.stream = e.stream.subspan(1);
  }
  AssetTable damaged = table;
  damaged.assets.entries = entries;
  AssetProvider assets(damaged);
  EXPECT_FALSE(assets.load("/assets/index-Te5tPage.js"));
  EXPECT_FALSE(assets.load("/logo.svg"));
  auto response = serve_app_request(assets, PagePolicy{}, url("/assets/index-Te5tPage.js"), kOrigin);
  EXPECT_EQ(response.body, page_of(assets));

  AssetTable empty = table;
  empty.assets.displacements = {};
  EXPECT_FALSE(AssetProvider(empty).load("/index.html"));
  auto failed = serve_app_request(AssetProvider(empty), PagePolicy{}, url("/mods"), kOrigin);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "asset not found: mods");
  EXPECT_EQ(*failed.header("Content-Type"), "text/plain");

  // A key whose slot holds another key is absent.
  EXPECT_FALSE(table.assets.find("/index.htm"));
  EXPECT_FALSE(table.assets.find(""));
}

// A stream that ends cleanly is the whole file: bytes stored behind it are not read, and the page
// is still served from it.
TEST(Assets, AStreamEndsWhereItEndsCleanly) {
  AssetTable table = test_asset_table();
  const auto page = AssetProvider(table).load("/index.html").value();
  std::vector<AssetEntry> entries(table.assets.entries.begin(), table.assets.entries.end());
  std::vector<std::uint8_t> followed;
  for (auto& e : entries) {
    if (e.key != "/index.html") continue;
    followed.assign(e.stream.begin(), e.stream.end());
    followed.insert(followed.end(), {0x00, 0xff, 0x3b, 0x00, 0x00, 0x00, 0x00, 0x00});
    e.stream = followed;
  }
  ASSERT_FALSE(followed.empty());
  AssetTable padded = table;
  padded.assets.entries = entries;
  AssetProvider assets(padded);
  EXPECT_EQ(assets.load("/index.html"), page);
  auto response = serve_app_request(assets, PagePolicy{}, url("/"), kOrigin);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, std::string(page.begin(), page.end()));
  EXPECT_EQ(*response.header("Content-Type"), "text/html");
}

TEST(Assets, PerfectHashFindsEveryKeyOfAGeneratedLayout) {
  std::vector<std::string> owned;
  for (int i = 0; i < 300; ++i) owned.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
  std::vector<std::string_view> keys(owned.begin(), owned.end());
  auto layout = build_perfect_hash(keys);
  std::set<std::size_t> used(layout.slot_to_key.begin(), layout.slot_to_key.end());
  EXPECT_EQ(used.size(), keys.size());
  struct E {
    std::string_view key;
  };
  std::vector<E> entries;
  for (auto index : layout.slot_to_key) entries.push_back({keys[index]});
  PerfectHashMap<E> map{layout.hash_key, layout.displacements, entries};
  for (auto k : keys) ASSERT_TRUE(map.find(k)) << k;
  EXPECT_FALSE(map.find("/assets/file-1.js"));
  // One key gets the single pair (0, 0).
  std::string_view one = "/index.html";
  auto single = build_perfect_hash(std::span(&one, 1));
  EXPECT_EQ(single.displacements, (std::vector<Displacement>{{0, 0}}));
}

TEST(Assets, ContentTypes) {
  struct Case {
    std::string_view name, content, type;
  } cases[] = {
      {"a.CSS", "", "text/css"},
      {"a.mjs", "", "text/javascript"},
      {"a.json", "", "application/json"},
      {"a.jsonld", "", "application/ld+json"},
      {"a.txt", "<html>", "text/plain"},
      {"a.png", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"font.woff2", "wOF2....", "application/font-woff"},
      {"font.woff", "wOFF....", "application/font-woff"},
      {"page", "  <!doctype html><html>", "text/html"},
      {"a.bin", "\x01\x02", "application/octet-stream"},
      {"favicon.ico", "\x00\x00\x01\x00", "image/vnd.microsoft.icon"},
      {"a.xyz", "plain words", "text/html"},
      {"README", "", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name, c.content), c.type) << c.name;
}

TEST(Assets, PolicyCompletionAndHeaderText) {
  CspDirectives policy{{{"default-src", "'self'"}, {"img-src", ""}}};
  ScriptHash hashes[] = {{ScriptHash::Kind::script, "'sha256-a'"}, {ScriptHash::Kind::style, "'sha256-b'"},
                         {ScriptHash::Kind::script, "'sha256-c'"}};
  std::string page = "<html></html>";
  complete_policy(policy, page, hashes, false);
  EXPECT_EQ(policy.to_header(),
            "default-src 'self'; img-src ; script-src 'self' 'sha256-a' 'sha256-c'; style-src 'self' 'sha256-b'");
  auto production = production_policy();
  EXPECT_EQ(*production.find("form-action"), "'none'");
  EXPECT_FALSE(development_policy().find("form-action"));
  complete_policy(production, page, std::span(hashes, 1), false);
  EXPECT_EQ(*production.find("script-src"), "'self' 'sha256-a'");
  EXPECT_EQ(*production.find("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(page, "<html></html>");
}

TEST(Assets, PolicyModificationSettingDecidesWhichDirectivesChange) {
  const ScriptHash hashes[] = {{ScriptHash::Kind::script, "'sha256-a'"}, {ScriptHash::Kind::style, "'sha256-b'"}};
  struct Case {
    PolicyModification modification;
    std::string_view header;
  } cases[] = {
      // 'self' is added only when missing: the directive here starts without it.
      {false, "script-src 'none' 'self' 'sha256-a'; style-src 'self' 'sha256-b'"},
      {true, "script-src 'none'"},
      {std::vector<std::string>{"script-src"}, "script-src 'none'; style-src 'self' 'sha256-b'"},
      {std::vector<std::string>{"style-src"}, "script-src 'none' 'self' 'sha256-a'"},
  };
  for (const auto& c : cases) {
    CspDirectives policy{{{"script-src", "'none'"}}};
    std::string page;
    complete_policy(policy, page, hashes, c.modification);
    EXPECT_EQ(policy.to_header(), c.header);
  }
}

TEST(Assets, NoncePlaceholdersGetAFreshNumberEachAndTheirSources) {
  CspDirectives policy{{{"script-src", "'self'"}}};
  std::string page = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script><script nonce=\"" +
                     std::string(kScriptNoncePlaceholder) + "\"></script><style nonce=\"" +
                     std::string(kStyleNoncePlaceholder) + "\"></style>";
  complete_policy(policy, page, {}, false);
  EXPECT_EQ(page.find("__QV_"), std::string::npos) << page;
  std::vector<std::string> numbers;
  for (std::size_t at = page.find("nonce=\""); at != std::string::npos; at = page.find("nonce=\"", at + 1)) {
    const std::size_t start = at + 7;
    numbers.push_back(page.substr(start, page.find('"', start) - start));
  }
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_NE(numbers[0], numbers[1]);
  EXPECT_EQ(*policy.find("script-src"), "'self' 'nonce-" + numbers[0] + "' 'nonce-" + numbers[1] + "'");
  EXPECT_EQ(*policy.find("style-src"), "'self' 'nonce-" + numbers[2] + "'");

  // A page served again draws other numbers.
  std::string again = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script>";
  CspDirectives other{{{"script-src", "'self'"}}};
  complete_policy(other, again, {}, false);
  EXPECT_EQ(again.find(numbers[0]), std::string::npos);
}

}  // namespace
}  // namespace qv::shell_core
