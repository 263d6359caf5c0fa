#pragma once
// The chain of trust: built-in root keys sign a signing-key list, a listed key signs the body.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/platform/crypto/ed25519.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::gsd {

// The replay guard of signing-key lists: the issue time of the newest list accepted so far, kept
// in the chain file ("keylist.json") when one is attached.
struct ChainState {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  std::optional<platform::TimePoint> newest;
};

enum class KeyEnv { Development, Staging, Production };

// The root keys of a trust set: the production root for every environment, the development key
// for Development only.
struct RootKeySettings {
  struct Key {
    std::string key_id;
    std::string public_key;  // standard Base64 of 32 bytes
  };
  std::optional<Key> production;
  std::optional<Key> development;
};

// The root keys built into the program: the production root of the build settings
// QV_GSD_ROOT_KEY_ID and QV_GSD_ROOT_KEY (none in a development build; the end-to-end test build
// carries the test root) and the development key, under which the carried definition is signed.
RootKeySettings built_in_root_keys();

// The web client's records call this trust set `SigningTrust`.
class TrustedKeys {
 public:
  using Clock = std::function<platform::TimePoint()>;

  // No root key, a new chain state, the system clock.
  TrustedKeys();

  // Decodes and stores a root key under its id (replacing one of the same id). Fails with BadKey:
  // the Base64 decoder's text, "public key must be 32 bytes", or "signature error" for 32 bytes
  // that are not a curve point.
  GsdResult<void> insert(std::string key_id, std::string_view base64_key);

  const std::map<std::string, platform::ed25519::PublicKey>& roots() const { return roots_; }
  const std::shared_ptr<ChainState>& chain() const { return chain_; }
  std::optional<platform::TimePoint> newest_key_list_time() const;

  // The clock of the validity-window test (tests fix it).
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  platform::TimePoint now() const { return clock_(); }

 private:
  std::shared_ptr<ChainState> chain_;
  std::map<std::string, platform::ed25519::PublicKey> roots_;
  Clock clock_;
};

// The trusted root keys for an environment: the production root, and for Development also the
// development key. A key built into the program that does not decode is a defect of the build and
// stops the program ("embedded key is valid"); a key given otherwise (a test's) is logged and left
// out. Without a production root, a set for Staging or Production trusts nothing, and says so.
TrustedKeys trusted_root_keys(KeyEnv env, const RootKeySettings& settings);
// The trust set of the keys built into the program (built_in_root_keys) for an environment.
TrustedKeys trusted_root_keys(KeyEnv env);

// --- Chain file ---------------------------------------------------------------------------------

// The chain file's one record: the issue time of the newest accepted key list, as text. Read with
// "issuedAt" required and other keys skipped; written compactly, {"issuedAt":"…"}.
struct ChainFile {
  std::string issued_at;
  std::string to_json() const;
  bool operator==(const ChainFile&) const = default;
};

// Attaches the chain file: newest becomes the later of the time in memory and the file's.
TrustedKeys& attach_chain_file(TrustedKeys& trust, const std::filesystem::path& path);
// The time of a chain file; none when it cannot be read or is not a chain file.
std::optional<platform::TimePoint> read_chain_file(const std::filesystem::path& path);
// Records the issue time of a key list that was just accepted from the network.
void note_accepted_key_list(ChainState& state, std::string_view issued_at);

// --- Signed data --------------------------------------------------------------------------------

// The 64 bytes of a signature (Base64 after trimming white space), or MalformedSignature.
GsdResult<platform::ed25519::Signature> decode_signature(std::string_view text);
// The bytes a key list's signature covers: the canonical JSON of issuedAt and the four texts of
// every entry.
std::string key_list_signed_bytes(const KeyList& list);
// Strict Ed25519 of `message`; BadSignature when it does not verify.
GsdResult<void> verify_signature(const platform::ed25519::PublicKey& key, std::string_view message,
                                 const platform::ed25519::Signature& signature);

// --- Key resolution -----------------------------------------------------------------------------

// The key that is to verify a document: the key list must be signed by a root key, the entry
// named by `key_id` must exist and, for a fresh document (`stored_copy` false), the list must not
// be older than the newest accepted one and the key must be valid now.
GsdResult<platform::ed25519::PublicKey> resolve_signing_key(
    const TrustedKeys& trust, std::string_view key_id,
    const std::optional<std::pair<KeyList, std::string>>& key_list, bool stored_copy);

// The validity window of a listed key at `now`: notBefore inclusive, notAfter exclusive.
GsdResult<void> check_validity_window(const KeyListEntry& entry, platform::TimePoint now);
// A listed key's 32 bytes, or BadKeyList.
GsdResult<platform::ed25519::PublicKey> decode_listed_key(const KeyListEntry& entry);

// Lenient program versions: blanks and one leading "v" dropped, a missing minor or patch taken as 0.
std::optional<platform::Version> parse_app_version(std::string_view text);

}  // namespace qv::gsd
