#pragma once
// The lenient reader of the definition document.
#include <expected>
#include <string_view>

#include "qv/gsd/document.hpp"
#include "qv/platform/json/error.hpp"

namespace qv::gsd::doc {

// Reads a whole body text with `Gsd::deserialize`: white space, one JSON object, white space.
// Nesting beyond 127 levels (the document object being the first) fails with "recursion limit
// exceeded".
std::expected<Gsd, json::Error> read_gsd_document(std::string_view text);

}  // namespace qv::gsd::doc
