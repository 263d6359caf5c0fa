#pragma once
// Verification of a signed envelope and the app-version gate.
#include "qv/gsd/document.hpp"
#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/platform/semver.hpp"

namespace qv::gsd {

// A definition that passed the chain of trust: the document read from its body and a copy of the
// envelope (whose body is the raw signed text).
struct VerifiedGsd {
  doc::Gsd definition;
  GsdEnvelope envelope;
  bool operator==(const VerifiedGsd&) const = default;
};

// Checks the key list, the signing key and the body's signature, reads the body and checks that it
// agrees with the envelope. `stored_copy` (cache, kept revisions, built-in definition) skips the
// replay and validity-window tests and records nothing; a fresh envelope that passes with a key
// list raises the chain state's newest time.
GsdResult<VerifiedGsd> verify_envelope(const GsdEnvelope& envelope, const TrustedKeys& trust, bool stored_copy);

// The app-version gate: minAppVersion readable and not above `current`, and the body readable as
// the core's view. (The definition document's description calls this check
// `check_gsd_app_version`.)
GsdResult<void> check_definition_usable(const VerifiedGsd& verified, const platform::Version& current);

}  // namespace qv::gsd
