#include "qv/backend/library_records/library_mod.hpp"

#include <utility>

namespace qv::backend {

json::Result<LibraryMod> LibraryMod::parse(json::Reader& reader) {
  LibraryMod mod;
  if (auto read = json::read(reader, mod); !read) return std::unexpected(std::move(read.error()));
  return mod;
}

json::Result<LibraryMod> LibraryMod::deserialize(const json::Value& value) {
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

}  // namespace qv::backend
