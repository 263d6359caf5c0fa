#include <fmt/format.h>

#include "qv/platform/json/error.hpp"

namespace qv::json {

std::string Error::to_string() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace qv::json
