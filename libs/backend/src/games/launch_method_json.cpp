#include "qv/backend/games/launch_method_json.hpp"

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using manifest::JsonTextObject;

// The manifest's own writer gives the members that are set in declaration order; read back as a
// value, every object takes the byte order of its keys.
json::JsonValue launch_section_value(const manifest::LaunchSpec& spec) {
  std::string declared;
  manifest::manifest_json_write_launch_spec(declared, spec);
  auto value = json::parse(declared);
  return value ? std::move(*value) : json::JsonValue(nullptr);  // the manifest writer's text always reads
}

json::JsonValue string_list_value(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return json::JsonValue(std::move(out));
}

void write_check_result(const core_types::LaunchCheckResult& result, std::string& out) {
  JsonTextObject object(out);
  core_types::write_json_str_field(object, "kind", json::name_of(result.kind));
  core_types::write_json_str_field(object, "label", result.label);
  core_types::write_json_str_field(object, "status", json::name_of(result.status));
  core_types::write_json_key(object, "message");
  core_types::write_json_opt_str(object.out(), result.message);
  object.close();
}

}  // namespace

json::JsonValue to_value(const core_types::LaunchMethodView& m) {
  json::Object object;
  core_types::put_json_str_field(object, "id", m.id);
  core_types::put_json_str_field(object, "name", m.name);
  core_types::put_json_str_field(object, "version", m.version);
  core_types::put_json_str_field(object, "summary", m.summary);
  object.insert_or_assign("provides", string_list_value(m.provides));
  object.insert_or_assign("fileNames", string_list_value(m.file_names));
  core_types::put_json_opt_str_field(object, "url", m.url);
  object.insert_or_assign("launch", launch_section_value(m.launch));
  put_mod_options_field(object, m.options);
  object.insert_or_assign("supportsBuild", m.supports_build ? json::JsonValue(*m.supports_build) : json::JsonValue(nullptr));
  core_types::put_json_bool_field(object, "selected", m.selected);
  core_types::put_json_bool_field(object, "needsConfirmation", m.needs_confirmation);
  core_types::put_json_opt_str_field(object, "detectedProgram", m.detected_program);
  object.insert_or_assign("authors", string_list_value(m.authors));
  core_types::put_json_bool_field(object, "inLibrary", m.in_library);
  core_types::put_json_opt_str_field(object, "programLabel", m.program_label);
  core_types::put_json_opt_str_field(object, "programDescription", m.program_description);
  json::Array checks;
  checks.reserve(m.compatibility.size());
  for (const auto& result : m.compatibility) {
    json::Object check;
    core_types::put_json_str_field(check, "kind", json::name_of(result.kind));
    core_types::put_json_str_field(check, "label", result.label);
    core_types::put_json_str_field(check, "status", json::name_of(result.status));
    core_types::put_json_opt_str_field(check, "message", result.message);
    checks.emplace_back(std::move(check));
  }
  object.insert_or_assign("compatibility", json::JsonValue(std::move(checks)));
  return json::JsonValue(std::move(object));
}

json::Result<LaunchMethod> LaunchMethod::deserialize(const json::JsonValue& value) { return json::from_value<LaunchMethod>(value); }

json::Status read_launch_check_results(json::Reader& reader, std::vector<core_types::LaunchCheckResult>& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto results = core_types::LaunchCheckResult::read_list(*value);
  if (!results) return std::unexpected(reader.here(std::move(results.error())));
  out = std::move(*results);
  return {};
}

json::Status read_optional_launch_method(json::Reader& reader, std::optional<LaunchMethod>& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) {
    out.reset();
    return {};
  }
  auto method = LaunchMethod::deserialize(*value);
  if (!method) return std::unexpected(std::move(method.error()));
  out = std::move(*method);
  return {};
}

std::expected<std::vector<LaunchMethod>, AppError> reshape_launch_methods(const std::vector<core_types::LaunchMethodView>& views) {
  json::Array values;
  values.reserve(views.size());
  for (const auto& view : views) values.push_back(to_value(view));
  // The array is read back element by element; the first that fails fails the list.
  std::vector<LaunchMethod> methods;
  methods.reserve(values.size());
  for (const auto& value : values) {
    auto method = LaunchMethod::deserialize(value);
    if (!method) return std::unexpected(unexpected_data_shape(method.error()));
    methods.push_back(std::move(*method));
  }
  return methods;
}

void LaunchMethod::write_json(std::string& out) const {
  const LaunchMethod& m = *this;
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", m.id);
  manifest::manifest_json_write_string_field(object, "name", m.name);
  manifest::manifest_json_write_string_field(object, "version", m.version);
  manifest::manifest_json_write_string_field(object, "summary", m.summary);
  manifest::manifest_json_write_string_list_field(object, "provides", m.provides);
  manifest::manifest_json_write_string_list_field(object, "fileNames", m.file_names);
  manifest::manifest_json_write_nullable_field(object, "url", m.url);
  core_types::write_json_key(object, "launch");
  json::write_compact(m.launch, out);
  write_mod_options_field(object, m.options);
  core_types::write_json_key(object, "supportsBuild");
  out += m.supports_build ? (*m.supports_build ? "true" : "false") : "null";
  manifest::manifest_json_write_bool_field(object, "selected", m.selected);
  manifest::manifest_json_write_bool_field(object, "needsConfirmation", m.needs_confirmation);
  manifest::manifest_json_write_nullable_field(object, "detectedProgram", m.detected_program);
  manifest::manifest_json_write_string_list_field(object, "authors", m.authors);
  manifest::manifest_json_write_bool_field(object, "inLibrary", m.in_library);
  manifest::manifest_json_write_nullable_field(object, "programLabel", m.program_label);
  manifest::manifest_json_write_nullable_field(object, "programDescription", m.program_description);
  core_types::write_json_key(object, "compatibility");
  core_types::ui_json_write_list(m.compatibility, out, write_check_result);
  object.close();
}

void LaunchMethod::serialize_optional(JsonTextObject& object, std::string_view key,
                                      const std::optional<LaunchMethod>& method) {
  core_types::write_json_key(object, key);
  if (method) {
    method->write_json(object.out());
  } else {
    object.out() += "null";
  }
}

}  // namespace qv::backend
