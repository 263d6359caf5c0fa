#include "qv/gsd/trust.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/platform/json/canonical.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "signing_fixture.hpp"
#include "temp_dir.hpp"
#include "../support/rfc3339_time.hpp"

namespace {

using namespace qv::gsd;
using namespace std::chrono_literals;
using qv::gsd::testing::b64;
using qv::gsd::testing::SigningFixture;
namespace ed = qv::platform::ed25519;
namespace fs = std::filesystem;

using qv::testing::at;

TEST(TrustedKeys, InsertDecodesStrictlyAndRefusesNonPoints) {
  TrustedKeys keys;
  auto pair = ed::generate_keypair();
  EXPECT_TRUE(keys.insert("root", "  " + b64(pair.public_key) + "\n"));
  EXPECT_EQ(keys.roots().size(), 1u);

  std::string unpadded = b64(pair.public_key);
  unpadded.pop_back();
  auto r = keys.insert("x", unpadded);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<gsd_error::BadKey>());
  EXPECT_TRUE(r.error().message().starts_with("invalid public key: "));

  std::vector<std::uint8_t> short_key(31, 1);
  EXPECT_EQ(keys.insert("x", b64(short_key)).error(), GsdError(gsd_error::BadKey{"public key must be 32 bytes"}));

  std::vector<std::uint8_t> y2(32, 0);  // y = 2 has no x on the curve
  y2[0] = 2;
  EXPECT_EQ(keys.insert("x", b64(y2)).error(), GsdError(gsd_error::BadKey{"signature error"}));
  EXPECT_EQ(keys.roots().size(), 1u);
}

TEST(TrustedRootKeys, DevelopmentKeyOnlyForDevelopment) {
  RootKeySettings s;
  s.production = RootKeySettings::Key{"prod", b64(ed::generate_keypair().public_key)};
  s.development = RootKeySettings::Key{"dev", b64(ed::generate_keypair().public_key)};
  EXPECT_EQ(trusted_root_keys(KeyEnv::Production, s).roots().size(), 1u);
  EXPECT_EQ(trusted_root_keys(KeyEnv::Staging, s).roots().size(), 1u);
  EXPECT_EQ(trusted_root_keys(KeyEnv::Development, s).roots().size(), 2u);
  s.production->public_key = "not base64";
  EXPECT_EQ(trusted_root_keys(KeyEnv::Production, s).roots().size(), 0u);
}

// The backend's set holds the production root built into the program, alone; a build without one
// trusts nothing under the production environment, and one warning says that everything signed will
// be refused. The built-in keys decode either way.
TEST(TrustedRootKeys, TheBuiltInKeysDecodeAndTheProductionSetHoldsTheRootAlone) {
  const RootKeySettings keys = built_in_root_keys();
  ASSERT_TRUE(keys.development);
  TrustedKeys decoded;
  EXPECT_TRUE(decoded.insert(keys.development->key_id, keys.development->public_key));
  if (keys.production) {
    EXPECT_TRUE(decoded.insert(keys.production->key_id, keys.production->public_key));
  }
  qv::platform::LogCapture log;
  const TrustedKeys trust = trusted_root_keys(KeyEnv::Production);
  const auto records = log.records();
  const auto warnings = std::count_if(records.begin(), records.end(), [](const auto& r) {
    return r.level == qv::platform::LogLevel::warn &&
           r.message ==
               "no production root key is built in: every game support definition and revocation list will be "
               "rejected";
  });
  if (keys.production) {
    ASSERT_EQ(trust.roots().size(), 1u);
    EXPECT_EQ(trust.roots().begin()->first, keys.production->key_id);
    EXPECT_EQ(warnings, 0);
  } else {
    EXPECT_TRUE(trust.roots().empty());
    EXPECT_EQ(warnings, 1);
  }
}

TEST(TrustedRootKeys, TheDevelopmentSetAddsTheBuiltInDevelopmentKey) {
  const RootKeySettings keys = built_in_root_keys();
  const TrustedKeys trust = trusted_root_keys(KeyEnv::Development);
  EXPECT_EQ(trust.roots().size(), keys.production ? 2u : 1u);
  EXPECT_TRUE(trust.roots().contains(keys.development->key_id));
}

TEST(TrustedRootKeys, WithoutAProductionRootOnlyTheDevelopmentSetTrustsAKey) {
  RootKeySettings s;
  s.development = RootKeySettings::Key{"dev", b64(ed::generate_keypair().public_key)};
  struct Case {
    KeyEnv env;
    std::size_t roots;
    bool warned;
  };
  for (const Case& c : {Case{KeyEnv::Production, 0, true}, Case{KeyEnv::Staging, 0, true},
                        Case{KeyEnv::Development, 1, false}}) {
    qv::platform::LogCapture log;
    EXPECT_EQ(trusted_root_keys(c.env, s).roots().size(), c.roots);
    const auto records = log.records();
    const bool warned = std::any_of(records.begin(), records.end(), [](const auto& r) {
      return r.level == qv::platform::LogLevel::warn && r.target == "qv_gsd::chain";
    });
    EXPECT_EQ(warned, c.warned) << static_cast<int>(c.env);
  }
}

TEST(SignedData, KeyListBytesAreCanonicalAndIgnoreReceivedSpacing) {
  KeyList list{{KeyListEntry{"k", "PK", "NB", "NA"}}, "T"};
  EXPECT_EQ(key_list_signed_bytes(list),
            R"({"issuedAt":"T","keys":[{"keyId":"k","notAfter":"NA","notBefore":"NB","publicKey":"PK"}]})");
  KeyList changed = list;
  changed.keys[0].not_after = "NB";
  EXPECT_NE(key_list_signed_bytes(changed), key_list_signed_bytes(list));
}

TEST(SignedData, Utf16KeyOrderSignsAndVerifies) {
  auto pair = ed::generate_keypair();
  qv::json::Object o;
  o.insert_or_assign("\xEE\x80\x80", "e000");
  o.insert_or_assign("\xF0\x90\x80\x80", "10000");
  const std::string bytes = qv::json::to_canonical_json(qv::json::JsonValue(o));
  ASSERT_EQ(bytes, "{\"\xF0\x90\x80\x80\":\"10000\",\"\xEE\x80\x80\":\"e000\"}");
  auto sig = ed::sign(pair, bytes);
  EXPECT_TRUE(verify_signature(pair.public_key, bytes, sig));
  // The UTF-8 byte order would be the other one, and its signature does not match.
  EXPECT_FALSE(verify_signature(pair.public_key, "{\"\xEE\x80\x80\":\"e000\",\"\xF0\x90\x80\x80\":\"10000\"}", sig));
}

TEST(SignedData, DecodeSignature) {
  auto pair = ed::generate_keypair();
  std::string sig = b64(ed::sign(pair, std::string_view("m")));
  EXPECT_TRUE(decode_signature(" " + sig + "\t"));
  std::string unpadded = sig.substr(0, sig.size() - 2);
  for (std::string bad : {unpadded, sig.substr(0, 40) + "\n" + sig.substr(40), b64(std::vector<std::uint8_t>(63, 1)),
                          b64(std::vector<std::uint8_t>(65, 1))}) {
    EXPECT_EQ(decode_signature(bad).error(), GsdError(gsd_error::MalformedSignature{})) << bad;
  }
}

class ResolveSigningKey : public ::testing::Test {
 protected:
  SigningFixture f;
  TrustedKeys trust = f.trust();
  void SetUp() override {
    trust.set_clock([] { return at("2026-06-01T00:00:00Z"); });
  }
  GsdResult<ed::PublicKey> resolve(const KeyList& list, bool stored = false, std::string key_id = "signer-1") {
    return resolve_signing_key(trust, key_id, std::make_pair(list, f.sign_list(list)), stored);
  }
};

TEST_F(ResolveSigningKey, ChainOfTrust) {
  auto key = resolve(f.key_list());
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(*key, f.signer.public_key);

  EXPECT_EQ(resolve_signing_key(trust, "signer-1", std::nullopt, false).error(),
            GsdError(gsd_error::KeyListMissing{}));
  auto list = f.key_list();
  EXPECT_EQ(resolve_signing_key(trust, "signer-1", std::make_pair(list, std::string("abc")), false).error(),
            GsdError(gsd_error::MalformedSignature{}));
  // Signed by a key that is not a root.
  EXPECT_EQ(resolve_signing_key(trust, "signer-1", std::make_pair(list, f.sign_list(list, f.signer)), false).error(),
            GsdError(gsd_error::KeyListUntrusted{}));
  EXPECT_EQ(resolve(list, false, "nobody").error(), GsdError(gsd_error::UnknownKey{"nobody"}));
  // Two entries with the same id: the first is used.
  auto other = ed::generate_keypair();
  list.keys.push_back(KeyListEntry{"signer-1", b64(other.public_key), "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"});
  EXPECT_EQ(*resolve(list), f.signer.public_key);
}

TEST_F(ResolveSigningKey, TimesAndWindows) {
  auto list = f.key_list("yesterday");
  EXPECT_EQ(resolve(list).error(), GsdError(gsd_error::BadKeyList{"`issuedAt` is not an ISO-8601 time: `yesterday`"}));
  EXPECT_EQ(resolve(list, true).error(), GsdError(gsd_error::BadKeyList{"`issuedAt` is not an ISO-8601 time: `yesterday`"}));

  struct Case {
    std::string not_before, not_after;
    std::optional<GsdError> fresh;
  };
  const Case cases[] = {
      {"2026-06-01T00:00:00Z", "2027-01-01T00:00:00Z", std::nullopt},  // notBefore == now is valid
      {"2026-01-01T00:00:00Z", "2026-06-01T00:00:00Z",
       GsdError(gsd_error::KeyNotValid{"signer-1", "expired 2026-06-01T00:00:00Z"})},
      {"2026-06-02T00:00:00Z", "2027-01-01T00:00:00Z",
       GsdError(gsd_error::KeyNotValid{"signer-1", "valid from 2026-06-02T00:00:00Z"})},
      {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z",
       GsdError(gsd_error::BadKeyList{"key `signer-1` has an empty validity window"})},
      {"soon", "2027-01-01T00:00:00Z", GsdError(gsd_error::BadKeyList{"`notBefore` is not an ISO-8601 time: `soon`"})},
      {"2026-01-01T00:00:00Z", "later", GsdError(gsd_error::BadKeyList{"`notAfter` is not an ISO-8601 time: `later`"})},
  };
  for (const auto& c : cases) {
    KeyList l{{f.entry(c.not_before, c.not_after)}, "2026-01-01T00:00:00Z"};
    auto fresh = resolve(l);
    if (c.fresh) {
      ASSERT_FALSE(fresh) << c.not_before << " " << c.not_after;
      EXPECT_EQ(fresh.error(), *c.fresh);
    } else {
      EXPECT_TRUE(fresh) << fresh.error().message();
    }
    // A stored copy skips the window.
    EXPECT_TRUE(resolve(l, true)) << c.not_before;
  }
}

TEST_F(ResolveSigningKey, ListedKeyMustDecodeToACurvePoint) {
  auto check = [&](std::string public_key, const std::string& text) {
    KeyList l{{KeyListEntry{"signer-1", std::move(public_key), "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"}},
              "2026-01-01T00:00:00Z"};
    auto r = resolve(l, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GsdError(gsd_error::BadKeyList{text}));
  };
  check(b64(std::vector<std::uint8_t>(31, 1)), "key `signer-1` is not 32 bytes");
  std::vector<std::uint8_t> y2(32, 0);
  y2[0] = 2;
  check(b64(y2), "key `signer-1`: signature error");
  KeyList l{{KeyListEntry{"signer-1", "a-b_", "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"}}, "2026-01-01T00:00:00Z"};
  auto r = resolve(l, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<gsd_error::BadKeyList>()->text.starts_with("key `signer-1`: "));
}

TEST_F(ResolveSigningKey, ReplayGuardInFreshModeOnly) {
  note_accepted_key_list(*trust.chain(), "2026-03-01T00:00:00.5Z");
  EXPECT_TRUE(resolve(f.key_list("2026-03-01T00:00:00.500Z")));  // the same instant passes
  auto older = resolve(f.key_list("2026-03-01T00:00:00.499999999Z"));
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), GsdError(gsd_error::KeyListReplayed{"2026-03-01T00:00:00.499999999Z",
                                                               "2026-03-01T00:00:00.500+00:00"}));
  EXPECT_TRUE(resolve(f.key_list("2026-03-01T00:00:00.499999999Z"), true));
}

TEST(ParseAppVersion, LenientForms) {
  struct Case {
    const char* text;
    const char* version;  // nullptr: none
  };
  const Case cases[] = {{"1", "1.0.0"},           {"1.2", "1.2.0"},   {"v1.2", "1.2.0"}, {" 1.2.3-beta.1 ", "1.2.3-beta.1"},
                        {"1.2.x", nullptr},        {"1.2.3.4", nullptr}, {"", nullptr},    {"V1.2", nullptr}};
  for (const auto& c : cases) {
    auto v = parse_app_version(c.text);
    if (c.version) {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->to_string(), c.version);
    } else {
      EXPECT_FALSE(v) << c.text;
    }
  }
}

TEST(ChainFile, PersistsTheNewestAcceptedTimeAcrossRestarts) {
  qv::gsd::testing::TempDir dir;
  const fs::path file = dir.path() / "gsd" / "keylist.json";
  {
    TrustedKeys trust;
    attach_chain_file(trust, file);
    EXPECT_FALSE(trust.newest_key_list_time());
    note_accepted_key_list(*trust.chain(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(*qv::platform::read_file(file), R"({"issuedAt":"2026-01-01T00:00:00.000Z"})");
    // An offset is compared as an instant and written back in UTC.
    note_accepted_key_list(*trust.chain(), "2026-01-01T03:00:00+02:00");
    EXPECT_EQ(*qv::platform::read_file(file), R"({"issuedAt":"2026-01-01T01:00:00.000Z"})");
    // Older or equal: nothing changes.
    note_accepted_key_list(*trust.chain(), "2025-12-31T00:00:00Z");
    EXPECT_EQ(*qv::platform::read_file(file), R"({"issuedAt":"2026-01-01T01:00:00.000Z"})");
  }
  TrustedKeys restarted;
  attach_chain_file(restarted, file);
  EXPECT_EQ(restarted.newest_key_list_time(), at("2026-01-01T01:00:00Z"));

  for (std::string bad : {std::string("not json"), std::string(R"({"issuedAt":"soon"})"), std::string("{}")}) {
    std::ofstream(file, std::ios::trunc) << bad;
    EXPECT_FALSE(read_chain_file(file)) << bad;
  }
  std::ofstream(file, std::ios::trunc) << R"({"other":1,"issuedAt":" 2026-05-01T00:00:00+02:00 "})";
  EXPECT_EQ(read_chain_file(file), at("2026-04-30T22:00:00Z"));
}

// The newest signing key list guards against an older one offered again: in a folder another user
// could change (and so roll the guard back) the file is neither read nor written, with the reason.
TEST(ChainFile, AFolderOthersCouldChangeIsNeitherReadNorWritten) {
  qv::gsd::testing::TempDir dir;
  const fs::path file = dir.path() / "gsd" / "keylist.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"issuedAt":"2026-01-01T00:00:00Z"})";
  fs::permissions(file.parent_path(), fs::perms::all);
  const std::string sentence = fmt::format(
      "The game support cache {0} can't be used safely: other users can write to {0}, and so change which game "
      "support definitions the app takes from it. Move the data folder to a folder of your own, or take their write "
      "access to {0} away (chmod go-w).",
      file.parent_path().string());
  qv::platform::LogCapture logs;
  TrustedKeys trust;
  attach_chain_file(trust, file);
  EXPECT_FALSE(trust.newest_key_list_time());
  note_accepted_key_list(*trust.chain(), "2026-02-01T00:00:00Z");
  EXPECT_EQ(*qv::platform::read_file(file), R"({"issuedAt":"2026-01-01T00:00:00Z"})");
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-02-01T00:00:00Z"));
  const auto records = logs.records();
  for (const char* message : {"not reading the newest signing key list", "could not persist the newest signing key list"}) {
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return r.message == message && r.field("error") && *r.field("error") == sentence;
    })) << message;
  }
}

TEST(ChainFile, AFailedWriteIsAWarningAndTheGuardStillHolds) {
  qv::gsd::testing::TempDir dir;
  fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  TrustedKeys trust;
  attach_chain_file(trust, blocker / "keylist.json");  // its parent is a file: cannot be written
  qv::platform::LogCapture logs;
  note_accepted_key_list(*trust.chain(), "2026-01-01T00:00:00Z");
  EXPECT_TRUE(logs.has_message("could not persist the newest signing key list"));
  EXPECT_EQ(trust.newest_key_list_time(), at("2026-01-01T00:00:00Z"));
}

}  // namespace
