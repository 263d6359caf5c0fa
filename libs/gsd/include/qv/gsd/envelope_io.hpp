#pragma once
// Reading and writing the envelope, the key list and the cached copy in their JSON forms.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/platform/json/error.hpp"

namespace qv::gsd {

// One whole envelope (only white space around it).
std::expected<GsdEnvelope, json::Error> read_gsd_envelope(std::string_view text);
// One whole cache record.
std::expected<CacheRecord, json::Error> read_gsd_cache_record(std::string_view bytes);
// The key list of the "x-key-list" header: none without a header, BadKeyList with
// "X-Key-List: {}" when it is not Base64 or not a key list.
GsdResult<std::optional<KeyList>> decode_key_list_header(std::optional<std::string_view> header);

// The written form of a cache record: indented JSON, two blanks per level, keys in record order,
// "keyList" and "keyListSignature" only when present, "etag" null when absent, no final line break.
std::string write_cache_record(const CacheRecord& record);

}  // namespace qv::gsd
