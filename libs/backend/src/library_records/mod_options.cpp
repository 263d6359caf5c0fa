#include "qv/backend/library_records/mod_options.hpp"

namespace qv::backend {

json::Status read_option_value(json::Reader& reader, OptionValue& out) {
  return json::read_untagged(reader, "OptionValue", [&](const json::Value& held) {
    if (const bool* b = held.as_bool()) {
      out = *b;
      return true;
    }
    if (const std::string* s = held.as_string()) {
      out = *s;
      return true;
    }
    std::vector<std::string> list;
    if (held.is_array() && json::try_read(held, list)) {
      out = std::move(list);
      return true;
    }
    return false;
  });
}

json::Status read_option_values(json::Reader& reader, OptionValues& out) {
  out.clear();
  return reader.read_map("a map", [&](std::string id, json::Reader& value) -> json::Status {
    OptionValue v;
    if (auto st = read_option_value(value, v); !st) return st;
    out.insert_or_assign(std::move(id), std::move(v));
    return {};
  });
}

json::Result<OptionValues> read_option_values_from_json(const json::Value& value) {
  OptionValues out;
  auto st = json::read_value(value, [&](json::Reader& r) { return read_option_values(r, out); });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

json::Result<ModOption> ModOption::deserialize(const json::Value& value) { return json::from_value<ModOption>(value); }

}  // namespace qv::backend
