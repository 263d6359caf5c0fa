#include "held_values.hpp"

namespace qv::manifest::read {

Result<std::string> string_from_buffered(Reader& held) { return held.read_string(); }

Result<std::vector<std::string>> string_list_from_buffered(Reader& held) {
  return list_of(string_from_buffered)(held);
}

Result<std::optional<std::string>> optional_string_value_buffered(Reader& held) {
  return optional_of(string_from_buffered)(held);
}

Result<std::optional<std::string>> next_optional_string_buffered(Reader& held) {
  return optional_string_value_buffered(held);
}

}  // namespace qv::manifest::read
