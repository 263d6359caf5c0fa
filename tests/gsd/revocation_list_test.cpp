#include "qv/gsd/revocation_list.hpp"

#include <gtest/gtest.h>

#include "signing_fixture.hpp"
#include "temp_dir.hpp"
#include "../support/rfc3339_time.hpp"

namespace {

using namespace qv::gsd;
using qv::gsd::testing::SigningFixture;

using qv::testing::at;

class RevocationListTest : public ::testing::Test {
 protected:
  SigningFixture f;
  TrustedKeys trust = f.trust();
  void SetUp() override {
    trust.set_clock([] { return at("2026-06-01T00:00:00Z"); });
  }

  RevocationList signed_list(std::vector<Revocation> items, std::string issued_at = "2026-01-01T00:00:00.000Z") {
    RevocationList l;
    l.items = std::move(items);
    l.generated_at = "2026-06-01T00:00:00Z";
    l.key_id = f.signer_id;
    l.key_list = f.key_list(std::move(issued_at));
    l.key_list_signature = f.sign_list(*l.key_list);
    l.signature = f.sign_body(revocation_list_signed_bytes(l.generated_at, l.items));
    return l;
  }
};

Revocation item(std::string version, std::optional<std::string> withdrawn = std::nullopt) {
  return Revocation{"ab", std::move(version), "malware", "critical", "2026-05-01T00:00:00Z", std::move(withdrawn)};
}

TEST_F(RevocationListTest, SignedBytesOmitAbsentWithdrawnAt) {
  EXPECT_EQ(revocation_list_signed_bytes("G", {item("v1")}),
            R"({"generatedAt":"G","items":[{"createdAt":"2026-05-01T00:00:00Z","fileSha256":"ab","reason":"malware","severity":"critical","versionId":"v1"}]})");
  EXPECT_NE(revocation_list_signed_bytes("G", {item("v1")}), revocation_list_signed_bytes("G", {item("v1", "")}));
  EXPECT_NE(revocation_list_signed_bytes("G", {item("a"), item("b")}),
            revocation_list_signed_bytes("G", {item("b"), item("a")}));
}

TEST_F(RevocationListTest, VerifiesAndRefuses) {
  auto list = signed_list({item("v1"), item("v2", "2026-05-02T00:00:00Z")});
  EXPECT_TRUE(verify_revocation_list(list, trust));
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-01-01T00:00:00Z"));

  auto tampered = list;
  tampered.items.pop_back();
  EXPECT_EQ(verify_revocation_list(tampered, trust).error(), GsdError(gsd_error::BadSignature{}));

  auto bare = list;
  bare.key_list.reset();
  bare.key_list_signature.reset();
  EXPECT_EQ(verify_revocation_list(bare, trust).error(), GsdError(gsd_error::KeyListMissing{}));
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-01-01T00:00:00Z"));  // nothing noted without a key list
  bare.key_list = list.key_list;
  EXPECT_EQ(verify_revocation_list(bare, trust).error(),
            GsdError(gsd_error::BadKeyList{"keyList and keyListSignature come together"}));

  auto expired = list;
  expired.key_list->keys[0].not_after = "2026-05-01T00:00:00Z";
  expired.key_list_signature = f.sign_list(*expired.key_list);
  EXPECT_EQ(verify_revocation_list(expired, trust).error(),
            GsdError(gsd_error::KeyNotValid{"signer-1", "expired 2026-05-01T00:00:00Z"}));
}

TEST_F(RevocationListTest, OlderKeyListIsRefusedInTheSameRunOnly) {
  EXPECT_TRUE(verify_revocation_list(signed_list({item("v1"), item("v2")}, "2026-03-01T00:00:00Z"), trust));
  auto older = signed_list({item("v1")}, "2026-02-01T00:00:00Z");
  ASSERT_FALSE(verify_revocation_list(older, trust));
  EXPECT_TRUE(verify_revocation_list(older, trust).error().is<gsd_error::KeyListReplayed>());
  // Another trust has a guard of its own.
  TrustedKeys fresh = f.trust();
  fresh.set_clock([] { return at("2026-06-01T00:00:00Z"); });
  EXPECT_TRUE(verify_revocation_list(older, fresh));
}

}  // namespace

namespace {

TEST(RevocationListReading, TheServiceAnswerReadsWithItsTextsAsReceived) {
  const std::string item = R"({"fileSha256":"ABCDEF","versionId":"v1","reason":"r","severity":"medium",)"
                           R"("createdAt":"2026-05-01T00:00:00Z","withdrawnAt":"","extra":1})";
  auto list = revocation_list_from_text(R"({"generatedAt":"G","items":[)" + item +
                                               R"(],"signature":"s","keyId":"k","keyList":null,"more":{}})");
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(list->items.at(0).file_sha256, "ABCDEF");
  EXPECT_EQ(list->items.at(0).severity, "medium");
  EXPECT_EQ(list->items.at(0).withdrawn_at, "");
  EXPECT_FALSE(list->key_list || list->key_list_signature);
  // The extra keys are no part of the signed payload.
  EXPECT_EQ(revocation_list_signed_bytes(list->generated_at, list->items),
            R"({"generatedAt":"G","items":[{"createdAt":"2026-05-01T00:00:00Z","fileSha256":"ABCDEF","reason":"r","severity":"medium","versionId":"v1","withdrawnAt":""}]})");

  struct Case {
    std::string body;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"signature":"s"})", "missing field `generatedAt`"},
           {R"({"generatedAt":"G","signature":"s","keyId":"k"})", "missing field `items`"},
           {R"({"generatedAt":"G","items":null,"signature":"s","keyId":"k"})", "invalid type: null, expected a sequence"},
           {R"({"generatedAt":"G","items":[null],"signature":"s","keyId":"k"})",
            "invalid type: null, expected struct Revocation"},
           {R"({"generatedAt":"G","items":[],"signature":"s"})", "missing field `keyId`"},
           {R"([])", "invalid type: sequence, expected struct RevocationList"},
           {R"(["G",[],"s","k"])", "invalid type: sequence, expected struct RevocationList"},
           {R"({"generatedAt":"G","items":[["abc","v1","r","low","2026-05-01T00:00:00Z"]],"signature":"s","keyId":"k"})",
            "invalid type: sequence, expected struct Revocation"},
           {R"("x")", "invalid type: string \"x\", expected struct RevocationList"},
       }) {
    auto r = revocation_list_from_text(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message, c.error) << c.body;
  }
}

}  // namespace
