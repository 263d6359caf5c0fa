// Value readers of install rules, options and choices.
#include <fmt/format.h>

#include "qv/manifest/manifest_reader.hpp"
#include "record_readers.hpp"

namespace qv::manifest {
namespace detail {
namespace {

constexpr std::array<std::string_view, 3> kOptionTypes = {"toggle", "choice", "multi"};
constexpr std::string_view kOptionLengthTexts[] = {
    "struct variant ModOption::Toggle with 5 elements",
    "struct variant ModOption::Choice with 5 elements",
    "struct variant ModOption::Multi with 5 elements"};

Read<std::vector<InstallRule>> read_held_rules(const json::Value& v) {
  return read_list<InstallRule>(v, [](const json::Value& r) { return read_install_rule(r, TooLong::InSequence); });
}

Read<std::optional<std::string>> read_choice_image(const json::Value& v) {
  auto text = read_optional_string(v);
  if (!text || !*text) return text;
  if (auto checked = check_relative_path(**text); !checked) {
    return std::unexpected(checked.error().to_string());
  }
  return text;
}

Read<Choice> read_choice(const json::Value& v) {
  Choice c;
  Field fields[] = {{"value", true, into(c.value, read_string)},
                    {"label", true, into(c.label, read_string)},
                    {"description", false, into(c.description, read_optional_string)},
                    {"image", false, into(c.image, read_choice_image)},
                    {"install", false, into(c.install, read_held_rules)}};
  RecordShape shape{"struct Choice", "struct Choice with 5 elements", false, TooLong::InSequence};
  if (auto s = read_record(v, shape, fields); !s) return std::unexpected(s.error());
  return c;
}

Read<std::vector<Choice>> read_choices(const json::Value& v) {
  return read_list<Choice>(v, read_choice);
}

Status read_option_fields(const json::Value& body, std::size_t type, ModOption& option) {
  Field common[] = {{"id", true, into(option.id, read_string)},
                    {"label", true, into(option.label, read_string)},
                    {"description", false, into(option.description, read_optional_string)}};
  std::vector<Field> fields(std::begin(common), std::end(common));
  if (type == 0) {
    auto& toggle = option.kind.emplace<ModOption::Toggle>();
    fields.push_back({"default", true, into(toggle.default_value, read_bool)});
    fields.push_back({"install", false, into(toggle.install, read_held_rules)});
  } else if (type == 1) {
    auto& choice = option.kind.emplace<ModOption::Choice>();
    fields.push_back({"default", true, into(choice.default_value, read_string)});
    fields.push_back({"choices", true, into(choice.choices, read_choices)});
  } else {
    auto& multi = option.kind.emplace<ModOption::Multi>();
    fields.push_back({"default", true, into(multi.default_value, read_string_list)});
    fields.push_back({"choices", true, into(multi.choices, read_choices)});
  }
  RecordShape shape{"internally tagged enum ModOption", kOptionLengthTexts[type], false,
                    TooLong::InSequence};
  return read_record(body, shape, fields);
}

Read<std::size_t> read_option_type(const json::Value& v) {
  const auto* name = v.as_string();
  if (!name) return std::unexpected(invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < kOptionTypes.size(); ++i) {
    if (kOptionTypes[i] == *name) return i;
  }
  return std::unexpected(unknown_variant(*name, kOptionTypes));
}

}  // namespace

Read<InstallRule> read_install_rule(const json::Value& v, TooLong too_long) {
  InstallRule r;
  Field fields[] = {
      {"from", true,
       into(r.from,
            [](const json::Value& s) -> Read<RuleSource> {
              auto text = read_string(s);
              if (!text) return std::unexpected(std::move(text.error()));
              auto parsed = parse_rule_source(*text);
              if (!parsed) return std::unexpected(error_text(parsed.error()));
              return std::move(*parsed);
            })},
      {"to", false,
       into(r.to,
            [](const json::Value& t) -> Read<std::optional<InstallTarget>> {
              if (t.is_null()) return std::optional<InstallTarget>();
              auto target = read_install_target(t);
              if (!target) return std::unexpected(std::move(target.error()));
              return std::optional<InstallTarget>(std::move(*target));
            }),
       true},
      {"include", false, into(r.include, read_string_list)},
      {"exclude", false, into(r.exclude, read_string_list)}};
  RecordShape shape{"struct InstallRule", "struct InstallRule with 4 elements", false, too_long};
  if (auto s = read_record(v, shape, fields); !s) return std::unexpected(s.error());
  return r;
}

Read<ModOption> read_mod_option(const json::Value& v) {
  ModOption option;
  if (const auto* object = v.as_object()) {
    const json::Value* type = object->find("type");
    if (!type) return std::unexpected(missing_field("type"));
    auto index = read_option_type(*type);
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto s = read_option_fields(v, *index, option); !s) return std::unexpected(s.error());
    return option;
  }
  if (const auto* array = v.as_array()) {
    if (array->empty()) return std::unexpected(missing_field("type"));
    auto index = read_option_type(array->front());
    if (!index) return std::unexpected(std::move(index.error()));
    const json::Value rest(json::Array(array->begin() + 1, array->end()));
    if (auto s = read_option_fields(rest, *index, option); !s) return std::unexpected(s.error());
    return option;
  }
  return std::unexpected(invalid_type(v, "internally tagged enum ModOption"));
}

}  // namespace detail

std::expected<ModOption, std::string> mod_option_from_json_value(const json::Value& value) {
  return detail::read_mod_option(value);
}

std::expected<InstallRule, std::string> install_rule_from_json_value(const json::Value& value) {
  return detail::read_install_rule(value, detail::TooLong::FewerElements);
}

}  // namespace qv::manifest
