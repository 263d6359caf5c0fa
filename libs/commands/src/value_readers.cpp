#include "qv/commands/value_readers.hpp"

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Record<qv::core::MissingMod> {
  using R = qv::core::MissingMod;
  static constexpr std::string_view name = "MissingMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("version", &R::version, json::required, qv::manifest::read_semantic_version),
      json::field("enabled", &R::enabled, json::or_default),
      json::field("options", &R::options, json::or_default, qv::manifest::read_option_values),
  };
};

namespace qv::commands {

json::Result<std::vector<core::MissingMod>> read_missing_mods(const json::Value& value) {
  return json::from_value<std::vector<core::MissingMod>>(value);
}

std::expected<std::vector<backend::RootMapping>, ArgsError> read_root_mappings(const ArgReader& args) {
  return args.required<std::vector<backend::RootMapping>>("mapping");
}

}  // namespace qv::commands
