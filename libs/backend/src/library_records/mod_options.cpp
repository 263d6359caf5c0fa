#include "qv/backend/library_records/mod_options.hpp"

#include <utility>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/manifest/options/option_values_json.hpp"

namespace qv::backend {

json::Result<ModOption> ModOption::deserialize(json::Reader& reader) {
  ModOption option;
  if (auto st = json::read_record(reader, option); !st) return std::unexpected(std::move(st.error()));
  return option;
}

json::Status read_json(json::Reader& reader, ModOption& out) {
  auto option = ModOption::deserialize(reader);
  if (!option) return std::unexpected(std::move(option.error()));
  out = std::move(*option);
  return {};
}

json::Result<OptionValues> read_option_values_from_json(const json::JsonValue& value) {
  OptionValues out;
  auto st = json::read_value(value, [&](json::Reader& r) { return manifest::read_option_values(r, out); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

json::Object option_values_object(const OptionValues& values) {
  json::Object object;
  for (const auto& [id, value] : values) object.insert_or_assign(id, option_value_value(value));
  return object;
}

std::expected<OptionValues, AppError> reshape_option_values(const json::Object& values) {
  auto read = read_option_values_from_json(json::JsonValue(values));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

}  // namespace qv::backend
