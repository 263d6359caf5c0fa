#include "qv/gsd/trust.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/canonical.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/panic.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::gsd {
namespace ed = platform::ed25519;

namespace {

constexpr std::string_view kTrustLog = "qv_gsd::chain";

GsdError not_a_time(std::string_view field, std::string_view text) {
  return gsd_error::BadKeyList{fmt::format("`{}` is not an ISO-8601 time: `{}`", field, text)};
}

}  // namespace

TrustedKeys::TrustedKeys() : chain_(std::make_shared<ChainState>()), clock_([] { return platform::now(); }) {}

GsdResult<void> TrustedKeys::insert(std::string key_id, std::string_view base64_key) {
  auto bytes = platform::base64_decode_trimmed(base64_key);
  if (!bytes) return std::unexpected(gsd_error::BadKey{bytes.error()});
  if (bytes->size() != 32) return std::unexpected(gsd_error::BadKey{"public key must be 32 bytes"});
  ed::PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (!ed::is_curve_point(key)) return std::unexpected(gsd_error::BadKey{"signature error"});
  roots_.insert_or_assign(std::move(key_id), key);
  return {};
}

std::optional<platform::TimePoint> TrustedKeys::newest_key_list_time() const {
  std::lock_guard lock(chain_->mutex);
  return chain_->newest;
}

TrustedKeys trusted_root_keys(KeyEnv env_kind, const RootKeySettings& settings) {
  TrustedKeys keys;
  const RootKeySettings built_in = built_in_root_keys();
  auto is_built_in = [&built_in](const RootKeySettings::Key& k) {
    auto same = [&k](const std::optional<RootKeySettings::Key>& b) {
      return b && b->key_id == k.key_id && b->public_key == k.public_key;
    };
    return same(built_in.production) || same(built_in.development);
  };
  auto add = [&](const std::optional<RootKeySettings::Key>& k) {
    if (!k) return;
    if (auto r = keys.insert(k->key_id, k->public_key); !r) {
      if (is_built_in(*k)) platform::panic("embedded key is valid");
      // A key given by a caller (a test's) is not the build's own: it is left out, and said so.
      platform::log_error(kTrustLog, "configured root key is not valid; it is not trusted",
                          {{"key_id", k->key_id}, {"error", r.error().message()}});
    }
  };
  add(settings.production);
  if (env_kind == KeyEnv::Development) add(settings.development);
  if (!settings.production && env_kind != KeyEnv::Development) {
    platform::log_warn(kTrustLog,
                       "no production root key is built in: every game support definition and revocation list will "
                       "be rejected");
  }
  return keys;
}

TrustedKeys trusted_root_keys(KeyEnv env_kind) { return trusted_root_keys(env_kind, built_in_root_keys()); }

GsdResult<ed::Signature> decode_signature(std::string_view text) {
  auto bytes = platform::base64_decode_trimmed(text);
  if (!bytes || bytes->size() != 64) return std::unexpected(gsd_error::MalformedSignature{});
  ed::Signature sig{};
  std::copy(bytes->begin(), bytes->end(), sig.begin());
  return sig;
}

std::string key_list_signed_bytes(const KeyList& list) {
  json::Array keys;
  keys.reserve(list.keys.size());
  for (const auto& e : list.keys) {
    json::Object o;
    o.insert_or_assign("keyId", e.key_id);
    o.insert_or_assign("publicKey", e.public_key);
    o.insert_or_assign("notBefore", e.not_before);
    o.insert_or_assign("notAfter", e.not_after);
    keys.emplace_back(std::move(o));
  }
  json::Object root;
  root.insert_or_assign("issuedAt", list.issued_at);
  root.insert_or_assign("keys", std::move(keys));
  return json::to_canonical_json(json::JsonValue(std::move(root)));
}

GsdResult<void> verify_signature(const ed::PublicKey& key, std::string_view message, const ed::Signature& signature) {
  if (!ed::verify_strict(key, message, signature)) return std::unexpected(gsd_error::BadSignature{});
  return {};
}

GsdResult<void> check_validity_window(const KeyListEntry& entry, platform::TimePoint now) {
  auto not_before = platform::parse_rfc3339(platform::trim(entry.not_before));
  if (!not_before) return std::unexpected(not_a_time("notBefore", entry.not_before));
  auto not_after = platform::parse_rfc3339(platform::trim(entry.not_after));
  if (!not_after) return std::unexpected(not_a_time("notAfter", entry.not_after));
  if (!(*not_before < *not_after)) {
    return std::unexpected(gsd_error::BadKeyList{fmt::format("key `{}` has an empty validity window", entry.key_id)});
  }
  if (now < *not_before) {
    return std::unexpected(gsd_error::KeyNotValid{entry.key_id, fmt::format("valid from {}", entry.not_before)});
  }
  if (now >= *not_after) {
    return std::unexpected(gsd_error::KeyNotValid{entry.key_id, fmt::format("expired {}", entry.not_after)});
  }
  return {};
}

GsdResult<ed::PublicKey> decode_listed_key(const KeyListEntry& entry) {
  auto bytes = platform::base64_decode_trimmed(entry.public_key);
  if (!bytes) return std::unexpected(gsd_error::BadKeyList{fmt::format("key `{}`: {}", entry.key_id, bytes.error())});
  if (bytes->size() != 32) {
    return std::unexpected(gsd_error::BadKeyList{fmt::format("key `{}` is not 32 bytes", entry.key_id)});
  }
  ed::PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (!ed::is_curve_point(key)) {
    return std::unexpected(gsd_error::BadKeyList{fmt::format("key `{}`: signature error", entry.key_id)});
  }
  return key;
}

GsdResult<ed::PublicKey> resolve_signing_key(const TrustedKeys& trust, std::string_view key_id,
                                             const std::optional<std::pair<KeyList, std::string>>& key_list,
                                             bool stored_copy) {
  if (!key_list) return std::unexpected(gsd_error::KeyListMissing{});
  const auto& [list, list_signature] = *key_list;
  auto sig = decode_signature(list_signature);
  if (!sig) return std::unexpected(sig.error());
  const std::string signed_bytes = key_list_signed_bytes(list);
  bool trusted = false;
  for (const auto& [id, root] : trust.roots()) {
    if (ed::verify_strict(root, signed_bytes, *sig)) {
      trusted = true;
      break;
    }
  }
  if (!trusted) return std::unexpected(gsd_error::KeyListUntrusted{});
  auto issued = platform::parse_rfc3339(platform::trim(list.issued_at));
  if (!issued) return std::unexpected(not_a_time("issuedAt", list.issued_at));
  const KeyListEntry* entry = nullptr;
  for (const auto& e : list.keys) {
    if (e.key_id == key_id) {
      entry = &e;
      break;
    }
  }
  if (!entry) return std::unexpected(gsd_error::UnknownKey{std::string(key_id)});
  if (!stored_copy) {
    if (auto newest = trust.newest_key_list_time(); newest && *issued < *newest) {
      return std::unexpected(gsd_error::KeyListReplayed{
          list.issued_at, platform::format_rfc3339_auto(*newest, platform::UtcSuffix::offset)});
    }
    if (auto window = check_validity_window(*entry, trust.now()); !window) return std::unexpected(window.error());
  }
  return decode_listed_key(*entry);
}

std::optional<platform::Version> parse_app_version(std::string_view text) {
  std::string_view t = platform::trim(text);
  if (t.starts_with('v')) t.remove_prefix(1);
  if (auto v = platform::Version::parse(t)) return *v;
  std::size_t dots = static_cast<std::size_t>(std::count(t.begin(), t.end(), '.'));
  std::string padded(t);
  if (dots == 0) {
    padded += ".0.0";
  } else if (dots == 1) {
    padded += ".0";
  } else {
    return std::nullopt;
  }
  if (auto v = platform::Version::parse(padded)) return *v;
  return std::nullopt;
}

}  // namespace qv::gsd
