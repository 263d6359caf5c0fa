#pragma once
// Keys and signed data made fresh for each test: a root key the test trusts, a signing key listed
// in a key list that the root signs, and helpers that sign bodies and build envelopes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/gsd/builtin.hpp"
#include "qv/gsd/envelope.hpp"
#include "qv/gsd/envelope_io.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/gsd/verify.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/crypto/ed25519.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::gsd::testing {

namespace ed = platform::ed25519;

inline std::string b64(std::span<const std::uint8_t> bytes) { return platform::base64_encode(bytes); }

// A whole envelope as JSON text, as the web service sends it in the envelope form: the envelope
// member of the record the cache writes.
inline std::string envelope_text(const GsdEnvelope& envelope) {
  const std::string record = write_cache_record(CacheRecord{envelope, std::nullopt, ""});
  const std::string_view head = "{\n  \"envelope\": ";
  const std::size_t end = record.rfind(",\n  \"etag\"");
  return record.substr(head.size(), end - head.size());
}

struct SigningFixture {
  ed::KeyPair root = ed::generate_keypair();
  ed::KeyPair signer = ed::generate_keypair();
  std::string root_id = "test-root";
  std::string signer_id = "signer-1";

  TrustedKeys trust() const {
    TrustedKeys t;
    auto r = t.insert(root_id, b64(root.public_key));
    (void)r;
    return t;
  }

  KeyListEntry entry(std::string not_before = "2026-01-01T00:00:00.000Z",
                     std::string not_after = "2036-01-01T00:00:00.000Z") const {
    return KeyListEntry{signer_id, b64(signer.public_key), std::move(not_before), std::move(not_after)};
  }

  KeyList key_list(std::string issued_at = "2026-01-01T00:00:00.000Z") const {
    return KeyList{{entry()}, std::move(issued_at)};
  }

  std::string sign_list(const KeyList& list, const ed::KeyPair& by) const {
    return b64(ed::sign(by, key_list_signed_bytes(list)));
  }
  std::string sign_list(const KeyList& list) const { return sign_list(list, root); }

  std::string sign_body(std::string_view body) const { return b64(ed::sign(signer, body)); }

  // The body of the web API's answer to "/v1/revocations": the items, signed by the signing key,
  // with the key list that the root signs.
  std::string revocation_list_body(const std::string& generated_at, const std::vector<Revocation>& items) const {
    const auto text = [](std::string_view value) {
      std::string out;
      json::write_string(value, out);
      return out;
    };
    std::string out = R"({"generatedAt":)" + text(generated_at) + R"(,"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& r = items[i];
      if (i) out += ",";
      out += R"({"fileSha256":)" + text(r.file_sha256) + R"(,"versionId":)" + text(r.version_id) + R"(,"reason":)" +
             text(r.reason) + R"(,"severity":)" + text(r.severity) + R"(,"createdAt":)" + text(r.created_at);
      if (r.withdrawn_at) out += R"(,"withdrawnAt":)" + text(*r.withdrawn_at);
      out += "}";
    }
    out += R"(],"signature":)" + text(sign_body(revocation_list_signed_bytes(generated_at, items)));
    out += R"(,"keyId":)" + text(signer_id);
    const auto list = key_list();
    out += R"(,"keyList":)" + key_list_signed_bytes(list) + R"(,"keyListSignature":)" + text(sign_list(list));
    return out + "}";
  }

  GsdEnvelope envelope(std::string body, std::uint64_t revision, GsdChannel channel = GsdChannel::Stable,
                       std::string issued_at = "2026-01-01T00:00:00.000Z") const {
    GsdEnvelope e;
    e.game = "gta6";
    e.channel = channel;
    e.revision = revision;
    e.signature = sign_body(body);
    e.body = std::move(body);
    e.key_id = signer_id;
    e.key_list = key_list(std::move(issued_at));
    e.key_list_signature = sign_list(*e.key_list);
    return e;
  }

  // The program trusts only the production root built into it, under which nothing a test has is
  // signed: the definition the program carries, signed under this fixture's root, is put in force
  // in `definitions` as a fetch from the web service would leave it. An empty text when done, else
  // what failed.
  std::string put_carried_in_force(GsdService& definitions) const {
    auto carried = read_gsd_envelope(builtin_gsd_envelope());
    if (!carried) return "the carried definition does not read";
    auto verified = verify_envelope(envelope(carried->body, carried->revision), trust(), true);
    if (!verified) return "the definition does not verify: " + verified.error().message();
    auto lock = lock_gsd_service(definitions);
    definitions.state_unlocked().current = std::move(*verified);
    return {};
  }
};

}  // namespace qv::gsd::testing
