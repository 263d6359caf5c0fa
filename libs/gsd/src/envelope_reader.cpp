#include "json_records.hpp"

#include <fmt/format.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/crypto/base64.hpp"

namespace qv::gsd {

std::expected<GsdEnvelope, json::Error> read_gsd_envelope(std::string_view text) {
  return json::from_text<GsdEnvelope>(text);
}

std::expected<CacheRecord, json::Error> read_gsd_cache_record(std::string_view bytes) {
  return json::from_text<CacheRecord>(bytes);
}

std::expected<Head, json::Error> Head::deserialize(std::string_view text) { return json::from_text<Head>(text); }

json::Result<KeyList> KeyList::deserialize(json::Reader& reader) {
  KeyList list;
  if (auto st = json::read_record(reader, list); !st) return std::unexpected(std::move(st.error()));
  return list;
}

json::Status read_json(json::Reader& reader, KeyList& out) {
  auto list = KeyList::deserialize(reader);
  if (!list) return std::unexpected(std::move(list.error()));
  out = std::move(*list);
  return {};
}

GsdResult<std::optional<KeyList>> decode_key_list_header(std::optional<std::string_view> header) {
  if (!header) return std::optional<KeyList>();
  auto bytes = platform::base64_decode_trimmed(*header);
  if (!bytes) return std::unexpected(gsd_error::BadKeyList{fmt::format("X-Key-List: {}", bytes.error())});
  auto list = json::from_text<KeyList>(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!list) return std::unexpected(gsd_error::BadKeyList{fmt::format("X-Key-List: {}", list.error().to_string())});
  return std::optional<KeyList>(std::move(*list));
}

}  // namespace qv::gsd
