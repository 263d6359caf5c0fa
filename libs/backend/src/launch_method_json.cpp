#include "qv/backend/launch_method_json.hpp"

#include <array>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/studio_records.hpp"
#include "qv/core_types/ui_json.hpp"
#include "qv/manifest/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using manifest::JsonTextObject;

void write_key(JsonTextObject& object, std::string_view key) {
  manifest::manifest_json_write_field_key(object, key);
  object.out() += ':';
}

// The manifest's own writer gives the members that are set in declaration order; read back as a
// value, every object takes the byte order of its keys.
json::Value launch_section_value(const manifest::LaunchSpec& spec) {
  std::string declared;
  manifest::manifest_json_write_launch_spec(declared, spec);
  auto value = json::parse(declared);
  return value ? std::move(*value) : json::Value(nullptr);  // the manifest writer's text always reads
}

json::Value string_list_value(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return json::Value(std::move(out));
}

json::Value optional_text_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

ModOption mod_option_of(const core_types::LaunchMethodOption& option) {
  ModOption out;
  out.id = option.id;
  out.type = option.type == "choice" ? ModOptionKind::Choice
             : option.type == "multi" ? ModOptionKind::Multi
                                      : ModOptionKind::Toggle;
  out.label = option.label;
  out.description = option.description;
  if (option.choices) {
    for (const auto& c : *option.choices) out.choices.push_back(ModOptionChoice{c.value, c.label, c.description});
  }
  out.value = option.value;
  return out;
}

void write_check_result(const core_types::LaunchCheckResult& result, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "kind", launch_check_kind_name(result.kind));
  manifest::manifest_json_write_string_field(object, "label", result.label);
  manifest::manifest_json_write_string_field(object, "status", launch_check_status_name(result.status));
  manifest::manifest_json_write_nullable_field(object, "message", result.message);
  object.close();
}

}  // namespace

std::string_view launch_check_status_name(core_types::LaunchCheckStatus status) {
  static constexpr std::array<std::string_view, 4> names = {"passed", "failed", "warning", "unknown"};
  return names[static_cast<std::size_t>(status)];
}

std::string_view launch_check_kind_name(core_types::LaunchCheckKind kind) {
  return kind == core_types::LaunchCheckKind::Build ? "build" : "check";
}

json::Value launch_method_value(const core_types::LaunchMethod& m) {
  json::Object object;
  object.insert_or_assign("id", m.id);
  object.insert_or_assign("name", m.name);
  object.insert_or_assign("version", m.version);
  object.insert_or_assign("summary", m.summary);
  object.insert_or_assign("provides", string_list_value(m.provides));
  object.insert_or_assign("fileNames", string_list_value(m.file_names));
  object.insert_or_assign("url", optional_text_value(m.url));
  object.insert_or_assign("launch", launch_section_value(m.launch));
  {
    std::vector<ModOption> options;
    options.reserve(m.options.size());
    for (const auto& option : m.options) options.push_back(mod_option_of(option));
    std::string text;
    JsonTextObject holder(text);
    write_options_field(holder, options);
    holder.close();
    auto parsed = json::parse(text);
    const json::Value* listed = parsed && parsed->is_object() ? parsed->as_object()->find("options") : nullptr;
    object.insert_or_assign("options", listed ? *listed : json::Value(json::Array{}));
  }
  object.insert_or_assign("supportsBuild", m.supports_build ? json::Value(*m.supports_build) : json::Value(nullptr));
  object.insert_or_assign("selected", m.selected);
  object.insert_or_assign("needsConfirmation", m.needs_confirmation);
  object.insert_or_assign("detectedProgram", optional_text_value(m.detected_program));
  object.insert_or_assign("authors", string_list_value(m.authors));
  object.insert_or_assign("inLibrary", m.in_library);
  object.insert_or_assign("programLabel", optional_text_value(m.program_label));
  object.insert_or_assign("programDescription", optional_text_value(m.program_description));
  json::Array checks;
  checks.reserve(m.compatibility.size());
  for (const auto& result : m.compatibility) {
    json::Object check;
    check.insert_or_assign("kind", std::string(launch_check_kind_name(result.kind)));
    check.insert_or_assign("label", result.label);
    check.insert_or_assign("status", std::string(launch_check_status_name(result.status)));
    check.insert_or_assign("message", optional_text_value(result.message));
    checks.emplace_back(std::move(check));
  }
  object.insert_or_assign("compatibility", json::Value(std::move(checks)));
  return json::Value(std::move(object));
}

json::Result<LaunchMethod> LaunchMethod::deserialize(const json::Value& value) { return json::from_value<LaunchMethod>(value); }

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

std::expected<std::vector<LaunchMethod>, AppError> reshape_launch_methods(const std::vector<core_types::LaunchMethod>& views) {
  json::Array values;
  values.reserve(views.size());
  for (const auto& view : views) values.push_back(launch_method_value(view));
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
  write_key(object, "launch");
  json::write_compact(m.launch, out);
  write_options_field(object, m.options);
  write_key(object, "supportsBuild");
  out += m.supports_build ? (*m.supports_build ? "true" : "false") : "null";
  manifest::manifest_json_write_bool_field(object, "selected", m.selected);
  manifest::manifest_json_write_bool_field(object, "needsConfirmation", m.needs_confirmation);
  manifest::manifest_json_write_nullable_field(object, "detectedProgram", m.detected_program);
  manifest::manifest_json_write_string_list_field(object, "authors", m.authors);
  manifest::manifest_json_write_bool_field(object, "inLibrary", m.in_library);
  manifest::manifest_json_write_nullable_field(object, "programLabel", m.program_label);
  manifest::manifest_json_write_nullable_field(object, "programDescription", m.program_description);
  write_key(object, "compatibility");
  core_types::ui_json_write_list(m.compatibility, out, write_check_result);
  object.close();
}

void LaunchMethod::serialize_optional(JsonTextObject& object, std::string_view key,
                                      const std::optional<LaunchMethod>& method) {
  write_key(object, key);
  if (method) {
    method->write_json(object.out());
  } else {
    object.out() += "null";
  }
}

}  // namespace qv::backend
