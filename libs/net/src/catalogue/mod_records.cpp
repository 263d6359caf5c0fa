#include "qv/net/catalogue/mod_records.hpp"

namespace qv::net {

std::string mod_ref_wire_text(const ModRefWire& ref) {
  if (const auto* o = std::get_if<ModRefObject>(&ref)) return o->owner + "/" + o->slug;
  return std::get<std::string>(ref);
}

json::Status read_mod_ref_wire(json::Reader& r, ModRefWire& out) {
  return json::read_untagged(r, "ModRefWire", [&](const json::JsonValue& held) {
    ModRefObject object;
    if (held.is_object() && json::try_read(held, object)) {
      out = std::move(object);
      return true;
    }
    if (const auto* text = held.as_string()) {
      out = *text;
      return true;
    }
    return false;
  });
}

json::Status read_optional_mod_ref_wire(json::Reader& r, std::optional<ModRefWire>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  ModRefWire ref;
  if (auto st = read_mod_ref_wire(r, ref); !st) return st;
  out = std::move(ref);
  return {};
}

}  // namespace qv::net
