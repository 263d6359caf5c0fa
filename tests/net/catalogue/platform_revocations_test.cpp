// The revocation list through the platform client: entity tags, the not-modified answer, and the
// signature check against the client's trust set.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../gsd/signing_fixture.hpp"
#include "../../store/repo_fixture.hpp"
#include "fake_web_api.hpp"
#include "qv/core/updates/revocation_refresh.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using testing::json_reply;
using testing::Reply;

std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

// Counts the renewals it is asked for; never has a new token.
class CountingProvider final : public AccessTokenProvider {
 public:
  asio::awaitable<std::optional<std::string>> current_token() override { co_return std::string("token-1"); }
  asio::awaitable<std::optional<std::string>> renewed_token(std::string) override {
    ++renewals;
    co_return std::nullopt;
  }
  std::atomic<int> renewals{0};
};

class PlatformRevocationsTest : public testing::FakeWebApiTest {
 protected:
  PlatformClient platform() {
    return PlatformClient(client(), platform::Url::parse("https://site.test/").value()).with_trust(keys.trust());
  }

  std::vector<gsd::Revocation> items() const {
    return {{" ABCDEF01 ", "v1", "malware", "High", "2026-05-01T00:00:00Z", std::nullopt},
            {"ab", "v2", "pulled", "low", "2026-05-02T00:00:00Z", ""}};
  }

  // The answer's body, signed over `signed_items` and carrying `sent_items`.
  std::string body(const std::vector<gsd::Revocation>& signed_items, const std::vector<gsd::Revocation>& sent_items,
                   bool with_key_list = true) const {
    const std::string generated = "2026-06-01T00:00:00Z";
    std::string out = R"({"generatedAt":)" + json_text(generated) + R"(,"items":[)";
    for (std::size_t i = 0; i < sent_items.size(); ++i) {
      const auto& r = sent_items[i];
      if (i) out += ",";
      out += R"({"fileSha256":)" + json_text(r.file_sha256) + R"(,"versionId":)" + json_text(r.version_id) +
             R"(,"reason":)" + json_text(r.reason) + R"(,"severity":)" + json_text(r.severity) + R"(,"createdAt":)" +
             json_text(r.created_at);
      if (r.withdrawn_at) out += R"(,"withdrawnAt":)" + json_text(*r.withdrawn_at);
      out += "}";
    }
    out += R"(],"signature":)" + json_text(keys.sign_body(gsd::revocation_list_signed_bytes(generated, signed_items)));
    out += R"(,"keyId":)" + json_text(keys.signer_id);
    if (with_key_list) {
      const auto list = keys.key_list();
      out += R"(,"keyList":)" + gsd::key_list_signed_bytes(list) + R"(,"keyListSignature":)" + json_text(keys.sign_list(list));
    }
    return out + "}";
  }

  gsd::testing::SigningFixture keys;
};

TEST_F(PlatformRevocationsTest, AVerifiedListReachesTheCoreWithItsTag) {
  api.on("GET", "/v1/revocations", Reply{200, body(items(), items()), {{"ETag", "\"rev-7\""}}, "application/json"});
  auto p = platform();
  auto fetched = run(p.revocations(std::nullopt));
  ASSERT_TRUE(fetched) << fetched.error().message();
  const auto& list = std::get<core::FetchedRevocations>(*fetched);
  EXPECT_EQ(list.etag, "\"rev-7\"");
  ASSERT_EQ(list.list.items.size(), 2u);
  EXPECT_EQ(list.list.items[0].file_sha256, "abcdef01");
  EXPECT_EQ(list.list.items[0].severity, core_types::RevocationSeverity::Critical);  // "High" is no known name
  EXPECT_FALSE(list.list.items[1].withdrawn_at);
  EXPECT_FALSE(api.requests()[0].header("If-None-Match"));

  // The tag goes back unchanged; an empty one is not sent.
  ASSERT_TRUE(run(p.revocations(std::string("\"rev-7\""))));
  EXPECT_EQ(api.requests().back().header("If-None-Match"), "\"rev-7\"");
  ASSERT_TRUE(run(p.revocations(std::string())));
  EXPECT_FALSE(api.requests().back().header("If-None-Match"));

  // A tag with a byte outside visible ASCII is dropped; the list still comes.
  api.on("GET", "/v1/revocations",
         Reply{200, body(items(), items()), {{"ETag", "\"caf\xC3\xA9\""}}, "application/json"});
  fetched = run(p.revocations(std::nullopt));
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_FALSE(std::get<core::FetchedRevocations>(*fetched).etag);
}

TEST_F(PlatformRevocationsTest, NotModifiedIsNotVerified) {
  api.on("GET", "/v1/revocations", Reply{304, "", {{"ETag", "\"rev-7\""}}, ""});
  auto unchanged = run(platform().revocations(std::string("\"rev-7\"")));
  ASSERT_TRUE(unchanged) << unchanged.error().message();
  EXPECT_TRUE(std::holds_alternative<core::RevocationListUnchanged>(*unchanged));
}

TEST_F(PlatformRevocationsTest, ListsThatFailTheCheckAreRefused) {
  auto tampered = items();
  tampered[1].reason = "pulleD";
  struct Case {
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases{
      {body(items(), tampered), "signature verification failed"},
      {body(items(), items(), false), "the document has no signing key list (keyList), which this build requires"},
  };
  for (const auto& c : cases) {
    api.on("GET", "/v1/revocations", json_reply(c.body));
    platform::LogCapture log;
    auto refused = run(platform().revocations(std::nullopt));
    ASSERT_FALSE(refused);
    const auto* e = refused.error().get_if<core_types::error_kind::Platform>();
    ASSERT_NE(e, nullptr) << refused.error().message();
    EXPECT_EQ(e->status, 502);
    EXPECT_EQ(e->code, "bad_signature");
    EXPECT_EQ(e->message, "the revocation list failed verification: " + c.text);
    const auto records = log.records();
    auto logged = std::find_if(records.begin(), records.end(), [](const platform::LogRecord& r) {
      return r.message == "revocation list failed verification";
    });
    ASSERT_NE(logged, records.end());
    EXPECT_EQ(logged->level, platform::LogLevel::error);
    EXPECT_EQ(logged->target, "qv_net::platform");
    EXPECT_EQ(*logged->field("key_id"), keys.signer_id);
    EXPECT_EQ(*logged->field("error"), c.text);
  }

  api.on("GET", "/v1/revocations", json_reply(R"({"generatedAt":"x"})"));
  auto unreadable = run(platform().revocations(std::nullopt));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().get_if<core_types::error_kind::Platform>()->code, "bad_response");
}

TEST_F(PlatformRevocationsTest, TheTrustSetGivenToTheClientReplacesItsOwnReplayGuard) {
  // The definition service's trust, built from the test root, accepts a newer key list...
  gsd::RootKeySettings roots;
  roots.production = gsd::RootKeySettings::Key{keys.root_id, gsd::testing::b64(keys.root.public_key)};
  gsd::TrustedKeys definitions = gsd::trusted_root_keys(gsd::KeyEnv::Production, roots);
  gsd::RevocationList newer;
  newer.generated_at = "2026-06-01T00:00:00Z";
  newer.key_id = keys.signer_id;
  newer.key_list = keys.key_list("2026-03-01T00:00:00.000Z");
  newer.key_list_signature = keys.sign_list(*newer.key_list);
  newer.signature = keys.sign_body(gsd::revocation_list_signed_bytes(newer.generated_at, newer.items));
  ASSERT_TRUE(gsd::verify_revocation_list(newer, definitions));
  // ...which binds a client given a copy of that set, and not one given a set of its own.
  struct Case {
    std::string name;
    gsd::TrustedKeys trust;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"the definition service's set", definitions, false},
      {"a set of its own", gsd::trusted_root_keys(gsd::KeyEnv::Production, roots), true},
  };
  api.on("GET", "/v1/revocations", json_reply(body(items(), items())));
  for (const auto& c : cases) {
    const PlatformClient p =
        PlatformClient(client(), platform::Url::parse("https://site.test/").value()).with_trust(c.trust);
    EXPECT_EQ(p.trust().chain() == definitions.chain(), !c.accepted) << c.name;
    auto answer = run(p.revocations(std::nullopt));
    EXPECT_EQ(answer.has_value(), c.accepted) << c.name << ": " << (answer ? "" : answer.error().message());
  }
}

TEST_F(PlatformRevocationsTest, AnUnauthorisedAnswerIsFinal) {
  api.on("GET", "/v1/revocations", json_reply(R"({"title":"Unauthorized"})", 401));
  auto config = ClientConfig::create(api.base_url(), "1.2.3", "stable", "install-1");
  auto tokens = std::make_shared<CountingProvider>();
  ApiClient renewing(*build_api_http_client(*config, runtime.transfer_executor()), *config, tokens);
  PlatformClient p(renewing, platform::Url::parse("https://site.test/").value());
  auto refused = run(p.revocations(std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<core_types::error_kind::NotSignedIn>());
  EXPECT_EQ(tokens->renewals, 0);
  EXPECT_EQ(api.requests().size(), 1u);
}

// The list is asked for with the session's token; a refusal that quotes it back (an answer of a
// proxy or a debugging server, say) leaves it out of the error, which is logged.
TEST_F(PlatformRevocationsTest, ARefusalQuotingTheTokenLeavesItOutOfTheError) {
  for (const auto& reply : {json_reply(R"({"detail":"no list for Bearer token-1"})", 500),
                            Reply{502, "<html>upstream said: Authorization: Bearer token-1</html>", {}, "text/html"}}) {
    api.on("GET", "/v1/revocations", reply);
    auto refused = run(platform().revocations(std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(api.requests().back().header("Authorization"), "Bearer token-1");
    EXPECT_EQ(refused.error().message().find("token-1"), std::string::npos) << refused.error().message();
    EXPECT_NE(refused.error().message().find("<redacted>"), std::string::npos) << refused.error().message();
  }
}

class Events final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent event) override { seen.push_back(std::move(event)); }
  std::vector<core::CoreEvent> seen;
};

// The refresh of the core over a real library, with the list fetched and checked by the client.
TEST_F(PlatformRevocationsTest, RefreshThroughTheClientStoresTheCheckedListAndItsTag) {
  store::test::TempDir dir;
  auto db = store::open_library_db(dir / "library.db", store::MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  auto repo = std::make_shared<store::StoreRepo>(*db);
  core_types::StoredInstall install;
  install.id = "i1";
  install.root = dir / "game";
  install.staging_root = dir / "library";
  install.is_active = true;
  ASSERT_TRUE(repo->save_install(install));
  core_types::StoredMod cars;
  cars.install_id = "i1";
  cars.mod_ref = store::test::ref("ab/cars");
  cars.name = "Cars";
  cars.source = core_types::ModSource::Platform;
  ASSERT_TRUE(repo->save_mod(cars));
  core_types::StoredVersion v1;
  v1.id = "v1";
  v1.install_id = "i1";
  v1.mod_ref = cars.mod_ref;
  v1.version = platform::Version::parse("1.0.0").value();
  v1.manifest = store::test::make_manifest("ab/cars", "1.0.0");
  v1.staging_path = dir / "library" / "v1";
  ASSERT_TRUE(repo->save_version(v1, {}));
  core_types::StoredProfile profile;
  profile.id = "p1";
  profile.install_id = "i1";
  profile.name = "Default";
  profile.is_active = true;
  profile.entries = {core_types::ProfileEntry{cars.mod_ref, "v1", {}, true, false}};
  ASSERT_TRUE(repo->save_profile(profile));

  core::CorePorts ports;
  ports.repo = repo;
  ports.api = std::make_shared<PlatformClient>(platform());
  ports.clock = std::make_shared<core::SystemClock>();
  auto events = std::make_shared<Events>();
  ports.events = events;

  api.on("GET", "/v1/revocations", Reply{200, body(items(), items()), {{"ETag", "\"rev-7\""}}, "application/json"});
  auto first = core::refresh_revocation_list(ports);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->updated);
  EXPECT_EQ(first->items, 2u);
  EXPECT_EQ(first->disabled, std::vector<manifest::RefParts>{cars.mod_ref});
  EXPECT_FALSE(repo->get_profile("p1").value()->entries[0].enabled);
  auto stored = core::load_stored_revocations(*repo).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->etag, "\"rev-7\"");
  EXPECT_EQ(stored->list.items[0].file_sha256, "abcdef01");

  // Unchanged: the tag went out, the list stays, only the check time moves.
  api.on("GET", "/v1/revocations", Reply{304, "", {}, ""});
  auto second = core::refresh_revocation_list(ports);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(second->updated);
  EXPECT_EQ(api.requests().back().header("If-None-Match"), "\"rev-7\"");
  auto kept = core::load_stored_revocations(*repo).value();
  EXPECT_EQ(kept->list, stored->list);
  EXPECT_GE(kept->checked_at, stored->checked_at);

  // A list whose signature fails is never stored.
  auto tampered = items();
  tampered[0].reason = "harmless";
  api.on("GET", "/v1/revocations", json_reply(body(items(), tampered)));
  auto refused = core::refresh_revocation_list(ports);
  ASSERT_FALSE(refused);
  const auto* platform_error = refused.error().get_if<core_types::error_kind::Platform>();
  ASSERT_TRUE(platform_error);
  EXPECT_EQ(platform_error->status, 502);
  EXPECT_EQ(platform_error->code, "bad_signature");
  EXPECT_EQ(core::load_stored_revocations(*repo).value(), kept);
}

}  // namespace
}  // namespace qv::net
