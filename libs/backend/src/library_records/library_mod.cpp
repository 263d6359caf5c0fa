#include "qv/backend/library_records/library_mod.hpp"

namespace qv::backend {

json::Status LibraryMod::parse(json::Reader& reader, LibraryMod& out) { return json::read(reader, out); }

json::Result<LibraryMod> LibraryMod::deserialize(const json::Value& value) {
  return json::from_value<LibraryMod>(value);
}

json::Result<std::vector<LibraryMod>> read_library_mods_from_json(const json::Value& value) {
  return json::from_value<std::vector<LibraryMod>>(value);
}

}  // namespace qv::backend
