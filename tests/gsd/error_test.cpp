#include "qv/gsd/error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qv::gsd;
using qv::core_types::CoreError;
namespace ek = qv::core_types::error_kind;

TEST(GsdError, DisplayAndDebugTexts) {
  struct Case {
    GsdError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {gsd_error::BadKey{"public key must be 32 bytes"}, "invalid public key: public key must be 32 bytes",
       R"(BadKey("public key must be 32 bytes"))"},
      {gsd_error::UnknownKey{"k1"}, "unknown signing key `k1`", R"(UnknownKey("k1"))"},
      {gsd_error::MalformedSignature{}, "signature is not valid base64 Ed25519", "MalformedSignature"},
      {gsd_error::BadSignature{}, "signature verification failed", "BadSignature"},
      {gsd_error::KeyListMissing{}, "the document has no signing key list (keyList), which this build requires",
       "KeyListMissing"},
      {gsd_error::KeyListUntrusted{}, "the signing key list is not signed by a trusted root key", "KeyListUntrusted"},
      {gsd_error::BadKeyList{"keyList and keyListSignature come together"},
       "invalid signing key list: keyList and keyListSignature come together",
       R"(BadKeyList("keyList and keyListSignature come together"))"},
      {gsd_error::KeyListReplayed{"2026-01-01T00:00:00Z", "2026-02-01T00:00:00+00:00"},
       "refusing a signing key list issued 2026-01-01T00:00:00Z, older than the one from 2026-02-01T00:00:00+00:00 "
       "already accepted",
       R"(KeyListReplayed { offered: "2026-01-01T00:00:00Z", newest: "2026-02-01T00:00:00+00:00" })"},
      {gsd_error::KeyNotValid{"k", "expired 2026-01-01T00:00:00Z"},
       "signing key `k` is not valid now (expired 2026-01-01T00:00:00Z)",
       R"(KeyNotValid { key_id: "k", reason: "expired 2026-01-01T00:00:00Z" })"},
      {gsd_error::BadBody{"x \"y\""}, "GSD body is not valid JSON: x \"y\"", R"(BadBody("x \"y\""))"},
      {gsd_error::UnsupportedSchema{2}, "GSD schema version 2 is not supported by this app", "UnsupportedSchema(2)"},
      {gsd_error::EnvelopeMismatch{"revision", "3", "4"}, "envelope and body disagree on revision: 3 vs 4",
       R"(EnvelopeMismatch { field: "revision", envelope: "3", body: "4" })"},
      {gsd_error::AppTooOld{6, "2.0.0", "1.9.0"}, "GSD revision 6 needs Quorvel VI 2.0.0 or newer (this is 1.9.0)",
       R"(AppTooOld { revision: 6, required: "2.0.0", current: "1.9.0" })"},
      {gsd_error::RevisionRollback{4, 5}, "refusing GSD revision 4 older than cached revision 5",
       "RevisionRollback { offered: 4, cached: 5 }"},
      {gsd_error::NotAvailable{"gta6", "stable"}, "no GSD available for `gta6` (stable) and no cached copy",
       R"(NotAvailable { game: "gta6", channel: "stable" })"},
      {gsd_error::BadRoot{"mods", "illegal component `..`"}, "invalid root `mods`: illegal component `..`",
       R"(BadRoot { root: "mods", reason: "illegal component `..`" })"},
      {gsd_error::Http{"timeout"}, "HTTP error: timeout", R"(Http("timeout"))"},
      {gsd_error::Status{503, "busy"}, "server returned 503: busy", R"(Status { status: 503, body: "busy" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  GsdError io = gsd_error::Io{"/c/gta6.stable.json", std::make_error_code(std::errc::permission_denied)};
  EXPECT_EQ(io.message(), "I/O error on /c/gta6.stable.json: Permission denied");
}

TEST(GsdError, ConversionToCoreErrors) {
  EXPECT_EQ(gsd_error_to_core(gsd_error::AppTooOld{6, "2.0.0", "1.0.0"}),
            CoreError::conflict("this game support definition needs Quorvel VI 2.0.0 or newer. Update the app."));
  EXPECT_EQ(gsd_error_to_core(gsd_error::NotAvailable{"gta6", "stable"}),
            CoreError::not_found("game support definition", "gta6 (stable)"));
  EXPECT_EQ(gsd_error_to_core(gsd_error::BadRoot{"scripts", "illegal component `..`"}),
            CoreError::validation("GSD root `scripts`: illegal component `..`"));
  EXPECT_EQ(gsd_error_to_core(gsd_error::Http{"refused"}), CoreError::offline("refused"));
  EXPECT_EQ(gsd_error_to_core(gsd_error::Status{401, "x"}), CoreError::not_signed_in());
  auto denied = gsd_error_to_core(gsd_error::Status{403, "beta is closed"});
  EXPECT_EQ(denied, CoreError::permission_denied("this GSD channel is not available to you: beta is closed"));
  EXPECT_EQ(denied.message(), "Permission denied: this GSD channel is not available to you: beta is closed");
  EXPECT_EQ(gsd_error_to_core(gsd_error::Status{500, "oops"}), CoreError::platform(500, "oops"));
  EXPECT_EQ(gsd_error_to_core(gsd_error::BadSignature{}),
            CoreError::internal("game support definition: signature verification failed"));
  auto io = gsd_error_to_core(gsd_error::Io{"/x", std::make_error_code(std::errc::no_such_file_or_directory)});
  EXPECT_EQ(io, CoreError::from_io_at_path("/x", std::make_error_code(std::errc::no_such_file_or_directory)));
}

}  // namespace
