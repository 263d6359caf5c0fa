#pragma once
// Readers of the lists and enumeration values the page hands over as JSON values.
#include <expected>
#include <string>
#include <vector>

#include "qv/backend/install/root_mapping.hpp"
#include "qv/commands/command_call.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

// The "mapping" argument of wizard_commit, studio_validate and studio_build_package: a list of
// {"from", "to"} records (or [from, to] pairs), both required.
std::expected<std::vector<backend::RootMapping>, ArgsError> read_root_mappings(const ArgReader& args);

// A unit variant argument, as the page sends one: its name, or an object whose only member is the
// name and its payload. The type's own `variant_from_value` judges the name and the payload.
template <class E>
json::Result<E> read_variant_argument(const json::JsonValue& value) {
  if (const std::string* name = value.as_string()) return E::variant_from_value(*name, nullptr);
  const json::Object* object = value.as_object();
  if (!object) return std::unexpected(json::invalid_type(json::found_text(value), "string or map"));
  if (object->size() != 1) return std::unexpected(json::invalid_value("map", "map with a single key"));
  const json::Member& member = *object->begin();
  return E::variant_from_value(member.key, &member.value);
}

}  // namespace qv::commands
