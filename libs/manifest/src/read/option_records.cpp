// Readers of install rules, options, choices and chosen option values.
#include "records.hpp"

namespace qv::manifest::read {
namespace {

constexpr std::array<std::string_view, 3> kOptionTypes = {"toggle", "choice", "multi"};
constexpr std::string_view kOptionLengthTexts[] = {
    "struct variant ModOption::Toggle with 5 elements",
    "struct variant ModOption::Choice with 5 elements",
    "struct variant ModOption::Multi with 5 elements"};

Result<std::optional<std::string>> choice_image(Reader& r) {
  auto text = read_optional_string(r);
  if (!text || !*text) return text;
  if (auto checked = check_relative_path(**text); !checked) {
    return std::unexpected(r.here(checked.error().to_string()));
  }
  return text;
}

Result<Choice> choice(Reader& r) {
  Choice c;
  Field fields[] = {{"value", true, into(c.value, read_string)},
                    {"label", true, into(c.label, read_string)},
                    {"description", false, into(c.description, read_optional_string)},
                    {"image", false, into(c.image, choice_image)},
                    {"install", false, into(c.install, list_of(install_rule))}};
  auto status = read_fields(r, "struct Choice", "struct Choice with 5 elements", fields);
  if (!status) return std::unexpected(std::move(status.error()));
  return c;
}

Status option_fields(Reader& content, std::size_t type, ModOption& option) {
  std::vector<Field> fields = {{"id", true, into(option.id, read_string)},
                               {"label", true, into(option.label, read_string)},
                               {"description", false, into(option.description, read_optional_string)}};
  if (type == 0) {
    auto& toggle = option.kind.emplace<ModOption::Toggle>();
    fields.push_back({"default", true, into(toggle.default_value, read_bool)});
    fields.push_back({"install", false, into(toggle.install, list_of(install_rule))});
  } else if (type == 1) {
    auto& one = option.kind.emplace<ModOption::Choice>();
    fields.push_back({"default", true, into(one.default_value, read_string)});
    fields.push_back({"choices", true, into(one.choices, list_of(choice))});
  } else {
    auto& multi = option.kind.emplace<ModOption::Multi>();
    fields.push_back({"default", true, into(multi.default_value, read_string_list)});
    fields.push_back({"choices", true, into(multi.choices, list_of(choice))});
  }
  return read_fields(content, "internally tagged enum ModOption", kOptionLengthTexts[type], fields);
}

}  // namespace

Result<InstallRule> install_rule(Reader& r) {
  InstallRule rule;
  Field fields[] = {{"from", true, into(rule.from, parsed_string(parse_rule_source))},
                    {"to", false, into(rule.to, read_optional_install_target), true},
                    {"include", false, into(rule.include, read_string_list)},
                    {"exclude", false, into(rule.exclude, read_string_list)}};
  auto status = read_fields(r, "struct InstallRule", "struct InstallRule with 4 elements", fields);
  if (!status) return std::unexpected(std::move(status.error()));
  return rule;
}

Result<ModOption> mod_option(Reader& r) {
  ModOption option;
  const json::TaggedShape shape{"internally tagged enum ModOption", "type", kOptionTypes};
  auto status = r.read_tagged(shape, [&](std::size_t type, Reader& content) {
    return option_fields(content, type, option);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return option;
}

Result<std::vector<ModOption>> read_mod_option_list(Reader& r) { return list_of(mod_option)(r); }

Result<OptionValue> option_value(Reader& r) {
  auto held = r.read_held();
  if (!held) return std::unexpected(std::move(held.error()));
  Result<OptionValue> out(std::in_place);
  if (const auto* b = held->as_bool()) {
    out->emplace<bool>(*b);
    return out;
  }
  if (const auto* s = held->as_string()) {
    out->emplace<std::string>(*s);
    return out;
  }
  if (const auto* array = held->as_array()) {
    auto& texts = out->emplace<std::vector<std::string>>();
    for (const auto& element : *array) {
      const auto* s = element.as_string();
      if (!s) break;
      texts.push_back(*s);
    }
    if (texts.size() == array->size()) return out;
  }
  return std::unexpected(r.here(json::untagged_mismatch("OptionValue")));
}

Result<OptionValues> option_values(Reader& r) {
  OptionValues out;
  auto status = r.read_map("a map", [&](std::string key, Reader& value) -> Status {
    auto v = option_value(value);
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert_or_assign(std::move(key), std::move(*v));
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return out;
}

}  // namespace qv::manifest::read
