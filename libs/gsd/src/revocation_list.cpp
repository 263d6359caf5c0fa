#include "qv/gsd/revocation_list.hpp"

#include "json_records.hpp"
#include "qv/platform/json/canonical.hpp"

template <>
struct qv::json::Record<qv::gsd::Revocation> {
  using R = qv::gsd::Revocation;
  static constexpr std::string_view name = "Revocation";
  // Each revocation is one JSON object; an array in its place is refused like any other value.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("fileSha256", &R::file_sha256),
      json::field("versionId", &R::version_id),
      json::field("reason", &R::reason),
      json::field("severity", &R::severity),
      json::field("createdAt", &R::created_at),
      json::field("withdrawnAt", &R::withdrawn_at),
  };
};

template <>
struct qv::json::Record<qv::gsd::RevocationList> {
  using R = qv::gsd::RevocationList;
  static constexpr std::string_view name = "RevocationList";
  // The service's answer is one JSON object, nothing else: the list's record refuses any other
  // value, though the revocation call's account of its answer would also take the six values as an
  // array in their order. The record's rule is followed.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("generatedAt", &R::generated_at),
      json::field("items", &R::items),
      json::field("signature", &R::signature),
      json::field("keyId", &R::key_id),
      json::field("keyList", &R::key_list),
      json::field("keyListSignature", &R::key_list_signature),
  };
};

namespace qv::gsd {

json::Result<RevocationList> revocation_list_from_text(std::string_view body) {
  return json::from_text<RevocationList>(body);
}

std::string revocation_list_signed_bytes(std::string_view generated_at, const std::vector<Revocation>& items) {
  json::Array array;
  array.reserve(items.size());
  for (const auto& item : items) {
    json::Object o;
    o.insert_or_assign("fileSha256", item.file_sha256);
    o.insert_or_assign("versionId", item.version_id);
    o.insert_or_assign("reason", item.reason);
    o.insert_or_assign("severity", item.severity);
    o.insert_or_assign("createdAt", item.created_at);
    if (item.withdrawn_at) o.insert_or_assign("withdrawnAt", *item.withdrawn_at);
    array.emplace_back(std::move(o));
  }
  json::Object root;
  root.insert_or_assign("generatedAt", std::string(generated_at));
  root.insert_or_assign("items", std::move(array));
  return json::to_canonical_json(json::JsonValue(std::move(root)));
}

GsdResult<void> verify_revocation_list(const RevocationList& list, const TrustedKeys& trust) {
  const std::string bytes = revocation_list_signed_bytes(list.generated_at, list.items);
  if (list.key_list.has_value() != list.key_list_signature.has_value()) {
    return std::unexpected(gsd_error::BadKeyList{"keyList and keyListSignature come together"});
  }
  // The list's key is resolved as a fetched definition's is: a list without a key list is refused
  // there (KeyListMissing), though the wire record's description of keyId speaks of keys the
  // client already trusts.
  std::optional<std::pair<KeyList, std::string>> chain;
  if (list.key_list) chain.emplace(*list.key_list, *list.key_list_signature);
  auto key = resolve_signing_key(trust, list.key_id, chain, false);
  if (!key) return std::unexpected(key.error());
  auto sig = decode_signature(list.signature);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = verify_signature(*key, bytes, *sig); !ok) return ok;
  note_accepted_key_list(*trust.chain(), chain->first.issued_at);
  return {};
}

}  // namespace qv::gsd
