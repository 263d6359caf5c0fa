#pragma once
// Values read whole and held until their reader is known (an option's members before its type, an
// untagged value while its forms are tried), and the readers that take texts from them.
#include <optional>
#include <string>
#include <vector>

#include "field_table.hpp"

namespace qv::manifest::read {

// A value is held with Reader::buffer_json_value. The readers over a held value (the reader that
// json::read_held or a tagged form hands out):
Result<std::string> string_from_buffered(Reader& held);
// An array of strings, in order ("a sequence"; an element that is no string: "a string").
Result<std::vector<std::string>> string_list_from_buffered(Reader& held);
// A member's value: null gives none, anything else is a string.
Result<std::optional<std::string>> optional_string_value_buffered(Reader& held);
// An array form's element read as an optional string.
Result<std::optional<std::string>> next_optional_string_buffered(Reader& held);

}  // namespace qv::manifest::read
