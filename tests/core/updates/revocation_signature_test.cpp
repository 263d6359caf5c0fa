#include "signing_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/core/updates/revocation_refresh.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/platform/log.hpp"
#include "../../support/rfc3339_time.hpp"

namespace qv::core {
namespace {

using qv::testing::at;

class SignedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trust.set_clock([] { return at("2026-06-01T00:00:00Z"); });
  }

  gsd::RevocationList signed_list(std::vector<gsd::Revocation> items) {
    gsd::RevocationList l;
    l.items = std::move(items);
    l.generated_at = "2026-06-01T00:00:00Z";
    l.key_id = f.signer_id;
    l.key_list = f.key_list();
    l.key_list_signature = f.sign_list(*l.key_list);
    l.signature = f.sign_body(gsd::revocation_list_signed_bytes(l.generated_at, l.items));
    return l;
  }

  gsd::testing::SigningFixture f;
  gsd::TrustedKeys trust = f.trust();
};

TEST_F(SignedListTest, AcceptedListIsNormalisedForTheCore) {
  auto list = signed_list({
      {" ABCDEF ", "v1", "malware", "High", "2026-05-01T00:00:00Z", std::nullopt},
      {"ab", "v2", "pulled", "low", "2026-05-02T00:00:00Z", " "},
      {"ab", "v3", "old", "high", "2026-05-03T00:00:00Z", "2026-05-04T00:00:00Z"},
  });
  auto verified = gsd::verify_revocation_list(list, trust);
  ASSERT_TRUE(verified) << verified.error().message();
  const auto accepted = revocation_list_to_core(list);
  EXPECT_EQ(accepted.generated_at, "2026-06-01T00:00:00Z");
  EXPECT_EQ(accepted.key_id, "signer-1");
  ASSERT_EQ(accepted.items.size(), 3u);
  EXPECT_EQ(accepted.items[0].file_sha256, "abcdef");
  EXPECT_EQ(accepted.items[0].severity, RevocationSeverity::Critical);  // "High" is no known name
  EXPECT_TRUE(accepted.items[1].active());                               // a blank withdrawal is none
  EXPECT_EQ(accepted.items[1].severity, RevocationSeverity::Low);
  EXPECT_EQ(accepted.items[2].withdrawn_at, "2026-05-04T00:00:00Z");
  EXPECT_EQ(accepted.items[2].severity, RevocationSeverity::High);
}

TEST_F(SignedListTest, TamperedListIsRefused) {
  auto list = signed_list({{"ab", "v1", "malware", "critical", "2026-05-01T00:00:00Z", std::nullopt}});
  list.items[0].withdrawn_at = "2026-05-02T00:00:00Z";  // someone lifts the revocation
  auto refused = gsd::verify_revocation_list(list, trust);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "signature verification failed");
}

}  // namespace
}  // namespace qv::core
