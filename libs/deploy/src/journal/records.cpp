#include "qv/deploy/records.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "qv/platform/time.hpp"

#include "qv/deploy/journal.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

std::string_view method_text(DeployMethod m) {
  switch (m) {
    case DeployMethod::Hardlink:
      return "hardlink";
    case DeployMethod::Symlink:
      return "symlink";
    case DeployMethod::Copy:
      return "copy";
  }
  return "copy";
}

std::optional<std::string_view> root_name(int number) {
  if (number < 0 || number >= static_cast<int>(kRootNames.size())) return std::nullopt;
  return kRootNames[static_cast<std::size_t>(number)];
}

std::optional<int> root_number(std::string_view name) {
  for (std::size_t i = 0; i < kRootNames.size(); ++i)
    if (kRootNames[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

FileDigest::FileDigest(const std::optional<Digest>& digest) {
  if (digest) value_ = *digest;
}

namespace {

// A lower-case hex digit's value, or -1.
constexpr std::array<std::int8_t, 256> kLowerHex = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}();

// 64 lower-case hex digits read as a digest in one pass. A journal holds one per deployed file: at
// 40,000 files deployed.json's decode on one thread took 130-146 ms with the check and the reading
// as two passes, 78-90 ms in one (load 17).
std::optional<Digest> lower_hex_digest(std::string_view text) {
  Digest out{};
  if (text.size() != 2 * out.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = kLowerHex[static_cast<unsigned char>(text[2 * i])];
    const int lo = kLowerHex[static_cast<unsigned char>(text[2 * i + 1])];
    if ((hi | lo) < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

}  // namespace

FileDigest FileDigest::from_text(std::string_view text) {
  if (auto digest = lower_hex_digest(text)) return FileDigest(*digest);
  FileDigest out;
  out.value_ = std::make_shared<const std::string>(text);
  return out;
}

std::optional<Digest> FileDigest::digest() const {
  if (const auto* d = std::get_if<Digest>(&value_)) return *d;
  if (const auto* text = kept_text()) {
    if (auto d = core_types::parse_sha256_hex(*text)) return *d;
  }
  return std::nullopt;
}

const std::string* FileDigest::kept_text() const {
  if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&value_)) return text->get();
  return nullptr;
}

bool FileDigest::matches(const Digest& digest) const {
  if (const auto* d = std::get_if<Digest>(&value_)) return *d == digest;
  auto read = this->digest();
  return read && *read == digest;
}

bool FileDigest::is_lower_hex_of(const Digest& digest) const {
  const auto* d = std::get_if<Digest>(&value_);
  return d != nullptr && *d == digest;
}

bool FileDigest::differs_from(const FileDigest& other) const {
  if (!is_given() || !other.is_given()) return false;
  const auto mine = digest();
  const auto theirs = other.digest();
  if (mine && theirs) return *mine != *theirs;
  if (mine || theirs) return true;
  return !platform::ascii_iequal(*kept_text(), *other.kept_text());
}

bool operator==(const FileDigest& a, const FileDigest& b) {
  const auto* ta = a.kept_text();
  const auto* tb = b.kept_text();
  if (ta != nullptr || tb != nullptr) return ta != nullptr && tb != nullptr && *ta == *tb;
  return a.value_.index() == b.value_.index() && a.digest() == b.digest();
}

bool DesiredFile::ownership_is_valid() const {
  if (!generated) return !mod_ref.empty() && !version_id.empty();
  const GeneratedFile& g = *generated;
  if (g.key != kNativeRegistryKey) return false;
  if (g.bytes.size() > kMaxGeneratedBytes) return false;
  if (root != "game" || rel != kNativeRegistryRel) return false;
  if (!mod_ref.empty() || !version_id.empty()) return false;
  if (method != DeployMethod::Copy) return false;
  if (size != g.bytes.size()) return false;
  std::string_view bytes(reinterpret_cast<const char*>(g.bytes.data()), g.bytes.size());
  return sha256.is_lower_hex_of(platform::sha256(bytes));
}

DesiredFile DeployedFile::to_desired() const {
  DesiredFile d;
  d.root = root;
  d.rel = rel;
  d.source = source;
  d.size = size;
  d.sha256 = sha256;
  d.mod_ref = mod_ref;
  d.version_id = version_id;
  d.method = requested;
  d.generated = generated;
  return d;
}

std::string_view reason_text(OpReason r) {
  switch (r) {
    case OpReason::Changed:
      return "changed";
    case OpReason::PreserveOriginal:
      return "preserveOriginal";
    case OpReason::DriftRepair:
      return "driftRepair";
    case OpReason::MethodChange:
      return "methodChange";
  }
  return "changed";
}

std::string_view status_text(PendingStatus s) { return s == PendingStatus::Applying ? "applying" : "rollingBack"; }

std::string target_key(std::string_view root, std::string_view rel) {
  std::string s(root);
  s += ":/";
  s += rel;
  return platform::to_lower(s);
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point t) {
  return platform::format_rfc3339_auto(std::chrono::time_point_cast<std::chrono::nanoseconds>(t),
                                       platform::UtcSuffix::offset);
}

std::string now_rfc3339() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace qv::deploy
