#pragma once
// Minisign signatures: the public key and signature files, and their verification. A signature
// is Ed25519 over the file itself ("Ed", the legacy form) or over the file's BLAKE2b-512 digest
// ("ED", the form minisign writes by default); its trusted comment is signed too (the global
// signature over the signature and the comment). An update's trusted comment says which release
// it is; updates are installed only after verify_trusted_comment and verify_file.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qv::shell_core::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 digest
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key: the key file's text ("untrusted comment: ..." then the key line), the Base64 of
// that text (as the updater setting holds it), or the key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// A signature file's text, or the Base64 of it (as release documents carry it).
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Verifies the trusted comment alone: key ids and the global signature over the signature and the
// comment. The comment can be relied on before the signed data is at hand (verify also checks it).
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);
// Verifies `data` against the signature: key ids, the signature over the data (or its digest),
// then the global signature over the trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data);
// The same for a file, read in pieces for the prehashed form.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file);

// Signing, for tests and tools that make packages of their own.
struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> public_key{};
};
SecretKey generate_key();
// The public key file's text.
std::string public_key_file(const SecretKey& key);
// A signature file's text for `data` ("ED" form unless `prehashed` is false).
std::string sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trusted_comment,
                 bool prehashed = true);

}  // namespace qv::shell_core::minisign
