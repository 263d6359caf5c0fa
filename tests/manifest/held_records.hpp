// Manifest records read from a JSON value the way the program reads them: as a member of a whole
// manifest, through `Manifest::deserialize`.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest::test {

// A minimal launcher manifest with `key` set to `value`.
inline std::expected<Manifest, std::string> manifest_with(std::string_view key, json::JsonValue value) {
  auto object = *json::parse(
                     R"({"schemaVersion":3,"id":"ab/cd","name":"N","version":"1.0.0","summary":"s","authors":[],)"
                     R"("license":"MIT","kind":"launcher","categories":[],"game":{"id":"g","builds":[]}})")
                     ->as_object();
  object.insert_or_assign(std::string(key), std::move(value));
  return Manifest::deserialize(json::JsonValue(std::move(object)));
}

inline std::expected<LaunchSpec, std::string> launch_spec_of(const json::JsonValue& value) {
  auto manifest = manifest_with("launch", value);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (!manifest->launch) return std::unexpected(std::string("no launch section"));
  return std::move(*manifest->launch);
}

inline std::expected<ModOption, std::string> mod_option_of(const json::JsonValue& value) {
  auto manifest = manifest_with("options", json::Array{value});
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return std::move(manifest->options.at(0));
}

inline std::expected<InstallRule, std::string> install_rule_of(const json::JsonValue& value) {
  auto manifest = manifest_with("install", json::Array{value});
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return std::move(manifest->install.at(0));
}

// One chosen option value, read as the value of option "x" of a stored option map.
inline std::expected<OptionValue, std::string> option_value_of(const json::JsonValue& value) {
  auto values = option_values_from_json_value(json::Object{{"x", value}});
  if (!values) return std::unexpected(std::move(values.error()));
  return std::move(values->at("x"));
}

}  // namespace qv::manifest::test
