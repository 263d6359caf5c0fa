#pragma once
// The signed envelope that carries a definition, its signing-key list and the cached copy.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/gsd/channel.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::gsd {

// One signing key; every field is kept as received.
struct KeyListEntry {
  std::string key_id;
  std::string public_key;  // standard Base64 of 32 bytes
  std::string not_before;  // RFC 3339, inclusive
  std::string not_after;   // RFC 3339, exclusive
  bool operator==(const KeyListEntry&) const = default;
};

struct KeyList {
  std::vector<KeyListEntry> keys;
  std::string issued_at;  // RFC 3339

  // A key list where it stands in a larger JSON document: {"keys": [{"keyId", "publicKey",
  // "notBefore", "notAfter"}], "issuedAt"}; an array in place of either object is refused.
  static json::Result<KeyList> deserialize(json::Reader& reader);

  bool operator==(const KeyList&) const = default;
};
// Every record that holds a key list (the envelope, the cache record, the revocation list, the
// key-list header) reads it through KeyList::deserialize; null or a missing member give none
// where the member is optional.
json::Status read_json(json::Reader& reader, KeyList& out);

struct GsdEnvelope {
  std::string game;
  GsdChannel channel = GsdChannel::Stable;
  std::uint64_t revision = 0;
  // The definition document exactly as signed: these bytes are the signed message.
  std::string body;
  std::string signature;  // standard Base64 of 64 bytes
  std::string key_id;
  std::optional<KeyList> key_list;
  std::optional<std::string> key_list_signature;
  bool operator==(const GsdEnvelope&) const = default;
};

// The two members that identify a definition document.
struct Head {
  std::string game;
  std::uint64_t revision = 0;

  // Reads a whole definition document (an object) and keeps only its game and revision; every
  // other member is skipped.
  static std::expected<Head, json::Error> deserialize(std::string_view text);

  bool operator==(const Head&) const = default;
};

// The stored copy of a verified envelope.
struct CacheRecord {
  GsdEnvelope envelope;
  std::optional<std::string> etag;  // as received; sent back as If-None-Match
  std::string fetched_at;           // kept as text
  bool operator==(const CacheRecord&) const = default;
};

}  // namespace qv::gsd
