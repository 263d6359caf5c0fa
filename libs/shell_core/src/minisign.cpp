#include "qv/shell_core/minisign.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::shell_core::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

using Bytes = std::vector<std::uint8_t>;
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }


// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// A file text given as itself or as its Base64.
std::expected<std::string, std::string> file_text(std::string_view text) {
  std::string_view trimmed = platform::trim(text);
  if (trimmed.starts_with(kUntrusted)) return std::string(trimmed);
  auto decoded = platform::base64_decode_trimmed(trimmed);
  if (!decoded) return fail("not a minisign file: " + decoded.error());
  std::string out(decoded->begin(), decoded->end());
  if (!platform::trim(out).starts_with(kUntrusted)) return fail("not a minisign file");
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 32>& seed, std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> out{};
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t length = out.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), out.data(), &length, message.data(), message.size()) != 1) {
    out.fill(0);
  }
  return out;
}

// BLAKE2b-512 over pieces handed to `feed`.
class Blake2b512 {
 public:
  Blake2b512() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_blake2b512(), nullptr) == 1;
  }
  void feed(std::span<const std::uint8_t> data) {
    if (ok_ && !data.empty()) ok_ = EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) == 1;
  }
  std::expected<std::array<std::uint8_t, 64>, std::string> finish() {
    std::array<std::uint8_t, 64> out{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &length) != 1 || length != out.size()) {
      return fail("BLAKE2b-512 is not available");
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
  bool ok_ = false;
};

std::expected<void, std::string> check_key_id(const PublicKey& key, const Signature& signature) {
  if (key.key_id != signature.key_id) return fail("the signature was made with another key");
  return {};
}

std::expected<void, std::string> check_global(const PublicKey& key, const Signature& signature) {
  Bytes message(signature.signature.begin(), signature.signature.end());
  message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key.key, message, signature.global_signature)) return fail("the trusted comment's signature does not verify");
  return {};
}

std::expected<void, std::string> check_digest(const PublicKey& key, const Signature& signature, Blake2b512& hash) {
  auto digest = hash.finish();
  if (!digest) return std::unexpected(digest.error());
  if (!ed25519_verify(key.key, *digest, signature.signature)) return fail("the signature does not verify");
  return check_global(key, signature);
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  std::string_view trimmed = platform::trim(text);
  std::string owned;
  std::string_view line = trimmed;
  if (!trimmed.starts_with("RW")) {  // the key line alone starts with the Base64 of "Ed"
    auto file = file_text(trimmed);
    if (!file) return std::unexpected(file.error());
    owned = std::move(*file);
    auto lines = lines_of(owned);
    if (lines.size() < 2) return fail("the public key file has no key line");
    line = lines[1];
  }
  auto raw = platform::base64_decode_trimmed(line);
  if (!raw) return fail("the public key is not Base64: " + raw.error());
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("not an Ed25519 minisign public key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::unexpected(file.error());
  auto lines = lines_of(*file);
  if (lines.size() < 4) return fail("the signature file is incomplete");
  auto raw = platform::base64_decode_trimmed(lines[1]);
  if (!raw || raw->size() != 74) return fail("the signature line is not a minisign signature");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') sig.prehashed = true;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') sig.prehashed = false;
  else return fail("unknown signature algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return fail("the signature file has no trusted comment");
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = platform::base64_decode_trimmed(lines[3]);
  if (!global || global->size() != 64) return fail("the trusted comment's signature is malformed");
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (auto id = check_key_id(key, signature); !id) return id;
  return check_global(key, signature);
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data) {
  if (auto id = check_key_id(key, signature); !id) return id;
  if (signature.prehashed) {
    Blake2b512 hash;
    hash.feed(data);
    return check_digest(key, signature, hash);
  }
  if (!ed25519_verify(key.key, data, signature.signature)) return fail("the signature does not verify");
  return check_global(key, signature);
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file) {
  if (auto id = check_key_id(key, signature); !id) return id;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.string());
  if (!signature.prehashed) {
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + file.string());
    return verify(key, signature, data);
  }
  Blake2b512 hash;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hash.feed({reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount())});
  }
  if (in.bad()) return fail("cannot read " + file.string());
  return check_digest(key, signature, hash);
}

SecretKey generate_key() {
  SecretKey key;
  RAND_bytes(key.key_id.data(), static_cast<int>(key.key_id.size()));
  RAND_bytes(key.seed.data(), static_cast<int>(key.seed.size()));
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()));
  std::size_t length = key.public_key.size();
  if (pkey) EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key.data(), &length);
  return key;
}

std::string public_key_file(const SecretKey& key) {
  Bytes raw = {'E', 'd'};
  raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
  raw.insert(raw.end(), key.public_key.begin(), key.public_key.end());
  return "untrusted comment: minisign public key\n" + platform::base64_encode(raw) + "\n";
}

std::string sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trusted_comment,
                 bool prehashed) {
  std::array<std::uint8_t, 64> signature{};
  if (prehashed) {
    Blake2b512 hash;
    hash.feed(data);
    auto digest = hash.finish();
    if (digest) signature = ed25519_sign(key.seed, *digest);
  } else {
    signature = ed25519_sign(key.seed, data);
  }
  Bytes raw = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
  raw.insert(raw.end(), signature.begin(), signature.end());
  Bytes global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  auto global = ed25519_sign(key.seed, global_message);
  return "untrusted comment: signature from quorvel\n" + platform::base64_encode(raw) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + platform::base64_encode(global) + "\n";
}

}  // namespace qv::shell_core::minisign
