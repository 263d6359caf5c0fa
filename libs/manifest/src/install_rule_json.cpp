#include "qv/manifest/install_rule_json.hpp"

namespace qv::manifest {
namespace {

json::Value string_list(const std::vector<std::string>& items) {
  json::Array array;
  array.reserve(items.size());
  for (const auto& item : items) array.emplace_back(item);
  return array;
}

}  // namespace

json::Value write_install_target_value(const InstallTarget& target) { return json::Value(target.to_string()); }

json::Value install_rule_value(const InstallRule& rule) {
  json::Object object;
  object.insert_or_assign("from", json::Value(rule.from.to_string()));
  object.insert_or_assign("to", rule.to ? write_install_target_value(*rule.to) : json::Value(nullptr));
  if (!rule.include.empty()) object.insert_or_assign("include", string_list(rule.include));
  if (!rule.exclude.empty()) object.insert_or_assign("exclude", string_list(rule.exclude));
  return object;
}

void write_install_rules_value(json::Object& manifest, const std::vector<InstallRule>& rules) {
  json::Array array;
  array.reserve(rules.size());
  for (const auto& rule : rules) array.push_back(install_rule_value(rule));
  manifest.insert_or_assign("install", std::move(array));
}

}  // namespace qv::manifest
