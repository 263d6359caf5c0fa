#include "qv/backend/library_records/imported_profile.hpp"

#include <utility>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/platform/json/record.hpp"

// The page's missing mod: "ref" and "version" as texts; "enabled" true and "options" empty when
// absent.
template <>
struct qv::json::Record<qv::backend::MissingMod> {
  using R = qv::backend::MissingMod;
  static constexpr std::string_view name = "MissingMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("version", &R::version),
      json::field("enabled", &R::enabled, json::or_default),
      json::field("options", &R::options, json::or_default, qv::manifest::read_option_values),
  };
};

// The library's lacking mod, read back from the import answer's form.
template <>
struct qv::json::Record<qv::core::MissingMod> {
  using R = qv::core::MissingMod;
  static constexpr std::string_view name = "MissingMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("version", &R::version, json::required, qv::manifest::read_semver_version),
      json::field("enabled", &R::enabled, json::or_default),
      json::field("options", &R::options, json::or_default, qv::manifest::read_option_values),
  };
};

namespace qv::backend {

json::Result<std::vector<MissingMod>> read_missing_mods(const json::JsonValue& value) {
  return json::from_value<std::vector<MissingMod>>(value);
}

std::expected<std::vector<core::MissingMod>, AppError> reshape_missing_mods(const std::vector<core::ExportedEntry>& entries) {
  json::Array list;
  list.reserve(entries.size());
  for (const auto& entry : entries) {
    json::Object object;
    core_types::put_json_display_field(object, "ref", entry.ref);
    core_types::put_json_str_field(object, "version", entry.version.to_string());
    core_types::put_json_bool_field(object, "enabled", entry.enabled);
    if (!entry.options.empty()) {
      json::Object options;
      for (const auto& [id, value] : entry.options) options.insert_or_assign(id, option_value_value(value));
      object.insert_or_assign("options", json::JsonValue(std::move(options)));
    }
    list.push_back(json::JsonValue(std::move(object)));
  }
  auto read = json::from_value<std::vector<core::MissingMod>>(json::JsonValue(std::move(list)));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

}  // namespace qv::backend
