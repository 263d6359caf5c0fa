#include "qv/backend/launch_method_json.hpp"

#include <array>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/core/ui_json.hpp"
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
void write_launch_section(const manifest::LaunchSpec& spec, std::string& out) {
  std::string declared;
  manifest::manifest_json_write_launch_spec(declared, spec);
  auto value = json::parse(declared);
  if (!value) {  // the manifest writer's own text always reads; keep the record whole if not
    out += declared;
    return;
  }
  json::write_compact(*value, out);
}

ModOption mod_option_of(const core::LaunchMethodOption& option) {
  ModOption out;
  out.id = option.id;
  out.type = option.type == "choice" ? ModOptionType::Choice
             : option.type == "multi" ? ModOptionType::Multi
                                      : ModOptionType::Toggle;
  out.label = option.label;
  out.description = option.description;
  if (option.choices) {
    for (const auto& c : *option.choices) out.choices.push_back(ModOptionChoice{c.value, c.label, c.description});
  }
  out.value = option.value;
  return out;
}

void write_check_result(const core::LaunchCheckResult& result, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "kind", launch_check_kind_name(result.kind));
  manifest::manifest_json_write_string_field(object, "label", result.label);
  manifest::manifest_json_write_string_field(object, "status", launch_check_status_name(result.status));
  manifest::manifest_json_write_nullable_field(object, "message", result.message);
  object.close();
}

}  // namespace

std::string_view launch_check_status_name(core::LaunchCheckStatus status) {
  static constexpr std::array<std::string_view, 4> names = {"passed", "failed", "warning", "unknown"};
  return names[static_cast<std::size_t>(status)];
}

std::string_view launch_check_kind_name(core::LaunchCheckKind kind) {
  return kind == core::LaunchCheckKind::Build ? "build" : "check";
}

void write_launch_method_json(const core::LaunchMethod& m, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", m.id);
  manifest::manifest_json_write_string_field(object, "name", m.name);
  manifest::manifest_json_write_string_field(object, "version", m.version);
  manifest::manifest_json_write_string_field(object, "summary", m.summary);
  manifest::manifest_json_write_string_list_field(object, "provides", m.provides);
  manifest::manifest_json_write_string_list_field(object, "fileNames", m.file_names);
  manifest::manifest_json_write_nullable_field(object, "url", m.url);
  write_key(object, "launch");
  write_launch_section(m.launch, out);
  std::vector<ModOption> options;
  options.reserve(m.options.size());
  for (const auto& option : m.options) options.push_back(mod_option_of(option));
  write_options_field(object, options);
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
  core::ui_json_write_list(m.compatibility, out, write_check_result);
  object.close();
}

void write_optional_launch_method_field(JsonTextObject& object, std::string_view key,
                                        const std::optional<core::LaunchMethod>& method) {
  write_key(object, key);
  if (method) {
    write_launch_method_json(*method, object.out());
  } else {
    object.out() += "null";
  }
}

}  // namespace qv::backend
