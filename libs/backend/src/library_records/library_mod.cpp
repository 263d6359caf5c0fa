#include "qv/backend/library_records/library_mod.hpp"

namespace qv::backend {

json::Result<LibraryMod> LibraryMod::deserialize(const json::Value& value) {
  return json::from_value<LibraryMod>(value);
}

json::Result<std::vector<LibraryMod>> read_library_mods_from_json(const json::Value& value) {
  return json::from_value<std::vector<LibraryMod>>(value);
}

json::Status read_library_mod_items(json::Reader& reader, std::vector<LibraryMod>& out) {
  auto held = reader.read_value();
  if (!held) return std::unexpected(held.error());
  auto items = read_library_mods_from_json(*held);
  if (!items) return std::unexpected(std::move(items.error()));
  out = std::move(*items);
  return {};
}

}  // namespace qv::backend
