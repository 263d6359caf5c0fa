#include "qv/backend/library_records/library_mod.hpp"

#include <utility>
#include <vector>

namespace qv::backend {

json::Result<LibraryMod> LibraryMod::parse(json::Reader& reader) {
  LibraryMod mod;
  if (auto read = json::read(reader, mod); !read) return std::unexpected(std::move(read.error()));
  return mod;
}

json::Result<LibraryMod> LibraryMod::deserialize(const json::JsonValue& value) {
  return json::from_value<LibraryMod>(value);
}

json::Status read_library_mod_items(json::Reader& reader, std::vector<LibraryMod>& out) {
  out.clear();
  return reader.read_sequence("a sequence", [&](json::Reader& element) -> json::Status {
    auto mod = LibraryMod::parse(element);
    if (!mod) return std::unexpected(std::move(mod.error()));
    out.push_back(std::move(*mod));
    return {};
  });
}

json::Result<std::vector<LibraryMod>> read_library_mods_from_json(const json::JsonValue& value) {
  const json::Array* elements = value.as_array();
  if (!elements) return std::unexpected(json::invalid_type(json::found_text(value), "a sequence"));
  std::vector<LibraryMod> mods;
  mods.reserve(elements->size());
  for (const auto& element : *elements) {
    auto mod = LibraryMod::deserialize(element);
    if (!mod) return std::unexpected(std::move(mod.error()));
    mods.push_back(std::move(*mod));
  }
  return mods;
}

}  // namespace qv::backend
