#pragma once
// The web service's signed revocation list, verified with the chain of trust of definitions.
#include <optional>
#include <string>
#include <vector>

#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::gsd {

struct Revocation {
  std::string file_sha256;
  std::string version_id;
  std::string reason;
  std::string severity;
  std::string created_at;
  std::optional<std::string> withdrawn_at;
  bool operator==(const Revocation&) const = default;
};

// The web API's list in its signed form, as the client read it from the service's answer. The
// core keeps its own, shorter RevocationList once this one passed its check.
struct RevocationList {
  std::string generated_at;
  std::vector<Revocation> items;
  std::string signature;
  std::string key_id;
  std::optional<KeyList> key_list;
  std::optional<std::string> key_list_signature;
  bool operator==(const RevocationList&) const = default;
};

// Reads the whole body of the web service's answer (keys "generatedAt", "items", "signature",
// "keyId", "keyList", "keyListSignature"); every text is kept exactly as received.
json::Result<RevocationList> revocation_list_from_text(std::string_view body);

// The bytes the list's signature covers: the canonical JSON of generatedAt and the items (an item
// without withdrawnAt has no such member).
std::string revocation_list_signed_bytes(std::string_view generated_at, const std::vector<Revocation>& items);


// Checks the list's key list, signing key and signature as for a fetched definition, then records
// the key list's issue time in the trust's chain state.
GsdResult<void> verify_revocation_list(const RevocationList& list, const TrustedKeys& trust);

}  // namespace qv::gsd
