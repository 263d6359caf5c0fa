#include "temp_dir.hpp"

#include "qv/gsd/builtin.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/gsd/model_reader.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/verify.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/crypto/ed25519.hpp"
#include "signing_fixture.hpp"

namespace {

using namespace qv::gsd;

class BuiltinTest : public ::testing::Test {
 protected:
  qv::gsd::testing::TempDir dir;
  FetchClient client{std::make_shared<qv::platform::http::Client>(), "http://127.0.0.1:9/"};
  GsdEnvelope envelope = *read_gsd_envelope(builtin_gsd_envelope());
};

TEST_F(BuiltinTest, ReadsWithTheListedValues) {
  EXPECT_EQ(envelope.game, "gta6");
  EXPECT_EQ(envelope.channel, GsdChannel::Stable);
  EXPECT_EQ(envelope.revision, 3u);
  ASSERT_TRUE(envelope.key_list);
  // A release may carry its own signed copy (QV_GSD_BUILTIN_ENVELOPE); every other build the one
  // signed under the development key.
  if (envelope.key_id == built_in_root_keys().development->key_id) {
    EXPECT_EQ(envelope.key_list->issued_at, "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(envelope.key_id, built_in_root_keys().development->key_id);
  }
  auto view = model::read_gsd_view(envelope.body);
  ASSERT_TRUE(view) << view.error().to_string();
  EXPECT_EQ(view->builds.size(), 3u);
  EXPECT_EQ(view->builds[0].status, model::GsdBuildStatus::Deprecated);
  EXPECT_EQ(view->roots.size(), 5u);
  EXPECT_TRUE(view->loaders.empty());
  EXPECT_EQ(view->heuristics.legacy_wizard.size(), 3u);
  EXPECT_TRUE(builtin_gsd_envelope().ends_with("}\n"));
}

// A build whose roots do not verify the definition it carries (a release given its production
// root but not its own signed copy) never serves that definition: the revision 2 the web service
// sent last time is what a restart goes on with.
TEST_F(BuiltinTest, ACarriedDefinitionThatDoesNotVerifyHidesNoCachedCopy) {
  qv::gsd::testing::SigningFixture production;
  const TrustedKeys trust = production.trust();
  {
    auto fetched = verify_envelope(
        production.envelope(R"({"schemaVersion":1,"game":"gta6","channel":"stable","revision":2})", 2), trust, false);
    ASSERT_TRUE(fetched) << fetched.error().message();
    ASSERT_TRUE(GsdCache(dir.path() / "gsd").write(*fetched, std::string("\"e2\"")));
  }
  GsdService s("gta6", GsdChannel::Stable, client, dir.path() / "gsd", trust, "0.1.0");
  EXPECT_EQ(load_builtin_gsd(s, envelope).error().message(), "the signing key list is not signed by a trusted root key");
  auto active = gsd_snapshot(s);
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ(active->envelope.revision, 2u);
}

// What a first start with an empty cache has under the backend's trust (the production root
// alone): the copy signed under the development key is refused, nothing is active and nothing is
// written, until a refresh brings one. (A release's own copy, signed under its root, is served.)
TEST_F(BuiltinTest, TheBackendsTrustRefusesTheDevelopmentSignedCopy) {
  GsdService s("gta6", GsdChannel::Stable, client, dir.path() / "gsd",
               trusted_root_keys(KeyEnv::Production, built_in_root_keys()), "0.1.0");
  auto loaded = load_builtin_gsd(s, envelope);
  if (envelope.key_id != built_in_root_keys().development->key_id) {
    EXPECT_EQ(loaded.value(), true);
    return;
  }
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "the signing key list is not signed by a trusted root key");
  auto active = gsd_snapshot(s);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().message(), "no GSD available for `gta6` (stable) and no cached copy");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gsd" / "gta6.stable.json"));
}

TEST_F(BuiltinTest, RefusedWithTheProductionRootAloneUsedWithTheDevelopmentKey) {
  RootKeySettings settings;
  settings.production = RootKeySettings::Key{"prod", qv::platform::base64_encode(qv::platform::ed25519::generate_keypair().public_key)};
  {
    GsdService s("gta6", GsdChannel::Stable, client, dir.path() / "a", trusted_root_keys(KeyEnv::Production, settings),
                 "0.1.0");
    EXPECT_EQ(load_builtin_gsd(s, envelope).error().message(), "the signing key list is not signed by a trusted root key");
    EXPECT_FALSE(gsd_snapshot(s));
    EXPECT_EQ(s.trust().roots().size(), 1u);
  }
  if (envelope.key_id != built_in_root_keys().development->key_id) return;
  // A set that holds the development key (here: the key the envelope lists) serves it.
  settings.development = RootKeySettings::Key{envelope.key_id, envelope.key_list->keys[0].public_key};
  GsdService s("gta6", GsdChannel::Stable, client, dir.path() / "b", trusted_root_keys(KeyEnv::Development, settings),
               "0.1.0");
  EXPECT_EQ(load_builtin_gsd(s, envelope).value(), true);
  ASSERT_TRUE(gsd_snapshot(s));
  EXPECT_EQ(gsd_snapshot(s)->envelope.revision, 3u);
}

}  // namespace
