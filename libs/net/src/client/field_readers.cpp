#include "qv/net/client/field_readers.hpp"

namespace qv::net {

json::Status read_optional_string(json::Reader& r, std::optional<std::string>& out) { return json::read(r, out); }
json::Status read_optional_json_value(json::Reader& r, std::optional<json::JsonValue>& out) { return json::read(r, out); }
json::Status read_optional_bool(json::Reader& r, std::optional<bool>& out) { return json::read(r, out); }
json::Status read_optional_u32(json::Reader& r, std::optional<std::uint32_t>& out) { return json::read(r, out); }
json::Status read_optional_i64(json::Reader& r, std::optional<std::int64_t>& out) { return json::read(r, out); }
json::Status read_string_list(json::Reader& r, std::vector<std::string>& out) { return json::read(r, out); }
json::Status read_field_error_list(json::Reader& r, std::optional<std::vector<FieldError>>& out) {
  return json::read(r, out);
}

json::Status read_small_unsigned(json::Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  auto v = r.read_value();
  if (!v) return std::unexpected(v.error());
  if (const auto* n = v->as_unsigned(); n && *n <= max) {
    out = *n;
    return {};
  }
  const bool integer = v->as_unsigned() || v->as_signed();
  auto found = json::found_text(*v);
  return std::unexpected(r.here(integer ? json::invalid_value(found, name) : json::invalid_type(found, name)));
}

json::Status read_u8(json::Reader& r, std::uint8_t& out) {
  std::uint64_t n = 0;
  if (auto st = read_small_unsigned(r, 255, "u8", n); !st) return st;
  out = static_cast<std::uint8_t>(n);
  return {};
}

}  // namespace qv::net
