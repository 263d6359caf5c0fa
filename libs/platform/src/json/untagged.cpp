#include "qv/platform/json/record.hpp"

namespace qv::json {

Status read_untagged(Reader& r, std::string_view enum_name, FunctionRef<bool(const JsonValue& held)> match) {
  auto held = r.buffer_json_value();
  if (!held) return std::unexpected(held.error());
  if (match(*held)) return {};
  return std::unexpected(untagged_mismatch(enum_name));
}

}  // namespace qv::json
