#include "qv/gsd/verify.hpp"

#include <gtest/gtest.h>

#include "qv/gsd/envelope_io.hpp"
#include "signing_fixture.hpp"
#include "../support/rfc3339_time.hpp"

namespace {

using namespace qv::gsd;
using qv::gsd::testing::SigningFixture;

using qv::testing::at;

std::string rooted_body(std::uint64_t revision, std::string_view extra = "") {
  return "{\"schemaVersion\":1,\"game\":\"gta6\",\"revision\":" + std::to_string(revision) + std::string(extra) +
         ",\"roots\":{\"mods\":{\"path\":\"{gameRoot}/mods\"}}}";
}

class VerifyEnvelope : public ::testing::Test {
 protected:
  SigningFixture f;
  TrustedKeys trust = f.trust();
  void SetUp() override {
    trust.set_clock([] { return at("2026-06-01T00:00:00Z"); });
  }
};

TEST_F(VerifyEnvelope, ASoundEnvelopeVerifiesAndRecordsItsKeyList) {
  auto env = f.envelope(rooted_body(3), 3);
  auto v = verify_envelope(env, trust, false);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->definition.revision, 3u);
  EXPECT_EQ(v->envelope, env);
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-01-01T00:00:00Z"));
}

TEST_F(VerifyEnvelope, EachRefusalWithItsVariantAndText) {
  struct Case {
    std::string name;
    GsdEnvelope envelope;
    std::string text;
  };
  std::vector<Case> cases;
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.key_list.reset();
    e.key_list_signature.reset();
    cases.push_back({"no key list", e, "the document has no signing key list (keyList), which this build requires"});
  }
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.key_list_signature.reset();
    cases.push_back({"half key list", e, "invalid signing key list: keyList and keyListSignature come together"});
  }
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.key_list->keys[0].not_after = "2026-06-01T00:00:00Z";  // equals now
    e.key_list_signature = f.sign_list(*e.key_list);
    cases.push_back({"expired", e, "signing key `signer-1` is not valid now (expired 2026-06-01T00:00:00Z)"});
  }
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.body = "{\n  " + e.body.substr(1);  // re-indented: not the signed text any more
    cases.push_back({"re-indented", e, "signature verification failed"});
  }
  cases.push_back({"revision", f.envelope(rooted_body(4), 3), "envelope and body disagree on revision: 3 vs 4"});
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.game = "gta7";
    cases.push_back({"game", e, "envelope and body disagree on game: gta7 vs gta6"});
  }
  cases.push_back({"channel", f.envelope(rooted_body(3, ",\"channel\":\"stable\""), 3, GsdChannel::Beta),
                   "envelope and body disagree on channel: beta vs stable"});
  cases.push_back({"schema", f.envelope("{\"schemaVersion\":2,\"game\":\"gta6\",\"revision\":3}", 3),
                   "GSD schema version 2 is not supported by this app"});
  cases.push_back({"body", f.envelope("{\"schemaVersion\":1,\"game\":\"gta6\"}", 3),
                   "GSD body is not valid JSON: missing field `revision` at line 1 column 33"});
  cases.push_back({"not an object", f.envelope("[]", 3), "GSD body is not valid JSON: invalid type: sequence, expected struct Gsd"});
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.signature = e.signature.substr(0, e.signature.size() - 2);
    cases.push_back({"signature not padded", e, "signature is not valid base64 Ed25519"});
  }
  {
    auto e = f.envelope(rooted_body(3), 3);
    e.key_id = "other";
    cases.push_back({"unknown key", e, "unknown signing key `other`"});
  }
  for (const auto& c : cases) {
    auto v = verify_envelope(c.envelope, trust, false);
    ASSERT_FALSE(v) << c.name;
    EXPECT_TRUE(v.error().message().starts_with(c.text)) << c.name << ": " << v.error().message();
  }
  // None of the refused fresh envelopes moved the replay guard, except those refused after the
  // signatures held (the body checks come after the chain).
  EXPECT_FALSE(trust.newest_key_list_time());
}

// The key list's signature covers its canonical form, not the received text: re-spaced and
// re-ordered JSON in the header still verifies; a changed text does not.
TEST_F(VerifyEnvelope, ReSpacedKeyListKeepsItsSignature) {
  auto env = f.envelope(rooted_body(3), 3);
  const auto& e = env.key_list->keys[0];
  const std::string spaced = "{\n  \"issuedAt\" : \"" + env.key_list->issued_at + "\",\n  \"keys\": [ { \"notAfter\": \"" +
                             e.not_after + "\", \"publicKey\": \"" + e.public_key + "\",\n \"keyId\": \"" + e.key_id +
                             "\", \"notBefore\": \"" + e.not_before + "\", \"comment\": \"x\" } ]\n}\n";
  auto decoded = decode_key_list_header(qv::platform::base64_encode(spaced));
  ASSERT_TRUE(decoded && *decoded);
  env.key_list = **decoded;
  EXPECT_TRUE(verify_envelope(env, trust, false));
  env.key_list->keys[0].not_after = "2035-01-01T00:00:00.000Z";
  EXPECT_EQ(verify_envelope(env, trust, false).error(), GsdError(gsd_error::KeyListUntrusted{}));
}

TEST_F(VerifyEnvelope, StoredCopiesSkipTheClockAndTheReplayGuard) {
  auto e = f.envelope(rooted_body(3), 3, GsdChannel::Stable, "2026-01-01T00:00:00Z");
  e.key_list->keys[0].not_after = "2026-02-01T00:00:00Z";  // long expired
  e.key_list_signature = f.sign_list(*e.key_list);
  note_accepted_key_list(*trust.chain(), "2026-05-01T00:00:00Z");
  EXPECT_TRUE(verify_envelope(e, trust, true));
  EXPECT_EQ(verify_envelope(e, trust, false).error(),
            GsdError(gsd_error::KeyListReplayed{"2026-01-01T00:00:00Z", "2026-05-01T00:00:00+00:00"}));
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-05-01T00:00:00Z"));
}

TEST_F(VerifyEnvelope, AppVersionGate) {
  auto gate = [&](std::string extra, std::string_view current) {
    auto v = verify_envelope(f.envelope(rooted_body(3, extra), 3), trust, true);
    EXPECT_TRUE(v) << extra;
    return check_definition_usable(*v, *qv::platform::Version::parse(current));
  };
  EXPECT_TRUE(gate("", "0.1.0"));
  EXPECT_TRUE(gate(",\"minAppVersion\":\"v1.2\"", "1.2.0"));
  EXPECT_EQ(gate(",\"minAppVersion\":\"2\"", "1.9.0").error(), GsdError(gsd_error::AppTooOld{3, "2.0.0", "1.9.0"}));
  EXPECT_EQ(gate(",\"minAppVersion\":\"1.0.0\"", "1.0.0-beta").error(),
            GsdError(gsd_error::AppTooOld{3, "1.0.0", "1.0.0-beta"}));
  EXPECT_EQ(gate(",\"minAppVersion\":\"1.x\"", "1.0.0").error(), GsdError(gsd_error::BadBody{"invalid minAppVersion `1.x`"}));
  // Reads as a document, not as the core's view.
  auto strict = gate(",\"builds\":[{\"version\":\"1\",\"status\":\"retired\"}]", "1.0.0");
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().message().starts_with(
      "GSD body is not valid JSON: Internal error: verified GSD does not parse: unknown variant `retired`"))
      << strict.error().message();
}

}  // namespace
