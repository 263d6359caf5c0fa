#pragma once
// Reading a whole value at the cursor (shared by the parser and the text record reader).
#include <expected>
#include <string>

#include "cursor.hpp"

namespace qv::json::detail {

// held: objects in document order with repeated keys kept (see Object::in_document_order).
std::expected<JsonValue, Error> parse_value(Cursor& c, std::string& scratch, bool held = false);
// Only whitespace may follow; else "trailing characters".
std::expected<void, Error> expect_end(Cursor& c);

}  // namespace qv::json::detail
