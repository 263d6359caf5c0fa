// libFuzzer target for the readers of a game definition's outside forms: the signed envelope, the
// cached copy, the head of a document, the key list of the "x-key-list" header (as sent, and as the
// Base64 of the input) and the definition document itself. Any input gives a value or an error with
// a message, never a crash; an envelope or a cache record read writes back and reads back equal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.hpp"
#include "qv/gsd/document_reader.hpp"
#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/crypto/base64.hpp"

namespace gsd = qv::gsd;
using qv::fuzz::require;

namespace {

void check_key_list(const gsd::GsdResult<std::optional<gsd::KeyList>>& list) {
  if (list) {
    require(list->has_value(), "a header gives no key list and no error");
    gsd::GsdEnvelope envelope;
    envelope.key_list = **list;
    auto again = gsd::read_gsd_cache_record(gsd::write_cache_record(gsd::CacheRecord{envelope, std::nullopt, ""}));
    require(again.has_value() && again->envelope.key_list == envelope.key_list, "a key list does not write back equal");
    return;
  }
  require(list.error().is<gsd::gsd_error::BadKeyList>(), "a refused key list is not a BadKeyList");
  require(!list.error().message().empty(), "a refused key list gives no message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto envelope = gsd::read_gsd_envelope(text)) {
    auto again = gsd::read_gsd_cache_record(gsd::write_cache_record(gsd::CacheRecord{*envelope, std::nullopt, ""}));
    require(again.has_value() && again->envelope == *envelope, "an envelope does not write back equal");
    if (auto doc = gsd::doc::read_gsd_document(envelope->body); !doc) {
      require(!doc.error().message.empty(), "a refused body gives no message");
    }
  } else {
    require(!envelope.error().message.empty(), "a refused envelope gives no message");
  }

  if (auto record = gsd::read_gsd_cache_record(text)) {
    auto again = gsd::read_gsd_cache_record(gsd::write_cache_record(*record));
    require(again.has_value() && *again == *record, "a cache record does not write back equal");
  } else {
    require(!record.error().message.empty(), "a refused cache record gives no message");
  }

  if (auto head = gsd::Head::deserialize(text); !head) require(!head.error().message.empty(), "a refused head gives no message");
  if (auto doc = gsd::doc::read_gsd_document(text); !doc) {
    require(!doc.error().message.empty(), "a refused document gives no message");
  }

  check_key_list(gsd::decode_key_list_header(text));
  check_key_list(gsd::decode_key_list_header(qv::platform::base64_encode(text)));
  return 0;
}
