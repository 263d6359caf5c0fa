#pragma once
// How the definition records read from JSON: the record and vocabulary descriptions shared by
// the envelope, document and view readers.
#include <array>
#include <string_view>
#include <tuple>

#include "qv/gsd/document.hpp"
#include "qv/gsd/envelope.hpp"
#include "qv/gsd/model.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::json {

// --- Envelope, key list, cache record --------------------------------------------------------------
// Each of these records is a JSON object, as the web service and the built-in definition write them:
// an array in its place is refused as a value of the wrong type. (The general rule for stored
// records that keep no `extra` map would also read them from an array of their fields in order;
// the envelope's own reading rules ask for an object, and those are the ones kept here.)

template <>
struct Record<gsd::KeyListEntry> {
  static constexpr std::string_view name = "KeyListEntry";
  static constexpr auto fields = std::tuple{
      json::field("keyId", &gsd::KeyListEntry::key_id),
      json::field("publicKey", &gsd::KeyListEntry::public_key),
      json::field("notBefore", &gsd::KeyListEntry::not_before),
      json::field("notAfter", &gsd::KeyListEntry::not_after),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<gsd::KeyList> {
  static constexpr std::string_view name = "KeyList";
  static constexpr auto fields = std::tuple{
      json::field("keys", &gsd::KeyList::keys),
      json::field("issuedAt", &gsd::KeyList::issued_at),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<gsd::GsdEnvelope> {
  static constexpr std::string_view name = "GsdEnvelope";
  static constexpr auto fields = std::tuple{
      json::field("game", &gsd::GsdEnvelope::game),
      json::field("channel", &gsd::GsdEnvelope::channel),
      json::field("revision", &gsd::GsdEnvelope::revision),
      json::field("body", &gsd::GsdEnvelope::body),
      json::field("signature", &gsd::GsdEnvelope::signature),
      json::field("keyId", &gsd::GsdEnvelope::key_id),
      json::field("keyList", &gsd::GsdEnvelope::key_list),
      json::field("keyListSignature", &gsd::GsdEnvelope::key_list_signature),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<gsd::CacheRecord> {
  static constexpr std::string_view name = "CacheRecord";
  static constexpr auto fields = std::tuple{
      json::field("envelope", &gsd::CacheRecord::envelope),
      json::field("etag", &gsd::CacheRecord::etag),
      json::field("fetchedAt", &gsd::CacheRecord::fetched_at),
  };
  static constexpr bool array_form = false;
};

// The head of a definition document read in the header form of a fetch: the fetch's account of the
// answer would also take the game and revision as a two-element array, while the records' own
// rule has every one of them an object; the records' rule is kept here as well.
template <>
struct Record<gsd::Head> {
  static constexpr std::string_view name = "Head";
  static constexpr auto fields = std::tuple{
      json::field("game", &gsd::Head::game),
      json::field("revision", &gsd::Head::revision),
  };
  static constexpr bool array_form = false;
};

}  // namespace qv::json
