#include "qv/backend/shared/record_part_readers.hpp"

namespace qv::backend {

json::Result<std::size_t> read_name_index(const json::JsonValue& value, std::span<const std::string_view> names) {
  std::size_t index = 0;
  auto read = json::read_value(value, [&](json::Reader& reader) -> json::Status {
    auto found = reader.read_variant(names);
    if (!found) return std::unexpected(std::move(found.error()));
    index = *found;
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return index;
}

}  // namespace qv::backend
