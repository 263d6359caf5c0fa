// Readers of install rules, options, choices and chosen option values.
#include <array>
#include <optional>

#include "held_values.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/platform/json/reader.hpp"
#include "records.hpp"

namespace qv::manifest::read {
namespace {

constexpr std::array<std::string_view, 3> kOptionTypes = {"toggle", "choice", "multi"};
constexpr std::string_view kOptionLengthTexts[] = {
    "struct variant ModOption::Toggle with 5 elements",
    "struct variant ModOption::Choice with 5 elements",
    "struct variant ModOption::Multi with 5 elements"};

constexpr std::array<std::string_view, 5> kToggleMembers = {"id", "label", "description", "default", "install"};
constexpr std::array<std::string_view, 5> kChoiceOptionMembers = {"id", "label", "description", "default",
                                                                  "choices"};
constexpr std::array<std::string_view, 5> kChoiceMembers = {"value", "label", "description", "image", "install"};
constexpr std::array<std::string_view, 4> kInstallRuleMembers = {"from", "to", "include", "exclude"};

// One install rule, its members read with the readers of the source at hand.
template <typename Text, typename Target, typename Patterns>
Result<InstallRule> install_rule(Reader& r, Text text, Target target, Patterns patterns) {
  InstallRule rule;
  Field fields[] = {{kInstallRuleMembers[0], true, into(rule.from, parsed_text(text, parse_rule_source))},
                    {kInstallRuleMembers[1], false, into(rule.to, target), true},
                    {kInstallRuleMembers[2], false, into(rule.include, patterns)},
                    {kInstallRuleMembers[3], false, into(rule.exclude, patterns)}};
  auto status = read_fields(r, "struct InstallRule", "struct InstallRule with 4 elements", fields,
                            install_rule_member_index);
  return finish(std::move(status), std::move(rule));
}

Result<InstallRule> install_rule_text(Reader& r) {
  return install_rule(r, read_string, read_optional_install_target, read_string_list);
}

Result<InstallRule> install_rule_buffered(Reader& r) {
  return install_rule(r, string_from_buffered, read_optional_install_target_buffered, string_list_from_buffered);
}

Result<Choice> choice_buffered(Reader& r) {
  Choice c;
  Field fields[] = {{kChoiceMembers[0], true, into(c.value, string_from_buffered)},
                    {kChoiceMembers[1], true, into(c.label, string_from_buffered)},
                    {kChoiceMembers[2], false, into(c.description, optional_string_value_buffered), false,
                     into(c.description, next_optional_string_buffered)},
                    {kChoiceMembers[3], false, into(c.image, read_choice_image_buffered)},
                    {kChoiceMembers[4], false, into(c.install, InstallRule::deserialize_list_buffered)}};
  auto status = read_fields(r, "struct Choice", "struct Choice with 5 elements", fields, choice_member_index);
  return finish(std::move(status), std::move(c));
}

// The members of the option's kind, read from the held members or the held array. In the array
// form an ended array leaves "description" none; the required default then reports the length.
Status option_fields(Reader& content, std::size_t type, ModOption& option) {
  const auto& names = type == 0 ? kToggleMembers : kChoiceOptionMembers;
  std::vector<Field> fields = {{names[0], true, into(option.id, string_from_buffered)},
                               {names[1], true, into(option.label, string_from_buffered)},
                               {names[2], false, into(option.description, optional_string_value_buffered), false,
                                into(option.description, next_optional_string_buffered)}};
  if (type == 0) {
    auto& toggle = option.kind.emplace<ModOption::Toggle>();
    fields.push_back({names[3], true, into(toggle.default_value, read_bool)});
    fields.push_back({names[4], false, into(toggle.install, InstallRule::deserialize_list_buffered)});
  } else if (type == 1) {
    auto& one = option.kind.emplace<ModOption::Choice>();
    fields.push_back({names[3], true, into(one.default_value, string_from_buffered)});
    fields.push_back({names[4], true, into(one.choices, Choice::deserialize_list_buffered)});
  } else {
    auto& multi = option.kind.emplace<ModOption::Multi>();
    fields.push_back({names[3], true, into(multi.default_value, string_list_from_buffered)});
    fields.push_back({names[4], true, into(multi.choices, Choice::deserialize_list_buffered)});
  }
  return read_fields(content, "internally tagged enum ModOption", kOptionLengthTexts[type], fields,
                     type == 0 ? toggle_member_index : choice_option_member_index);
}

}  // namespace

std::size_t toggle_member_index(std::string_view name) { return member_index_in(kToggleMembers, name); }

std::size_t choice_option_member_index(std::string_view name) {
  return member_index_in(kChoiceOptionMembers, name);
}

std::size_t choice_member_index(std::string_view name) { return member_index_in(kChoiceMembers, name); }

std::size_t install_rule_member_index(std::string_view name) {
  return member_index_in(kInstallRuleMembers, name);
}

Result<std::size_t> read_option_type(Reader& r) {
  auto text = r.read_string("variant identifier");
  if (!text) return std::unexpected(std::move(text.error()));
  const std::size_t type = member_index_in(kOptionTypes, *text);
  if (type == kNoMember) return std::unexpected(r.here(json::unknown_variant(*text, kOptionTypes, r.quoting())));
  return type;
}

Result<std::optional<std::string>> read_choice_image_buffered(Reader& held) {
  auto text = optional_string_value_buffered(held);
  if (!text || !*text) return text;
  if (auto checked = check_relative_path(**text); !checked) {
    return std::unexpected(held.here(checked.error().to_string()));
  }
  return text;
}

Result<std::optional<InstallTarget>> read_optional_install_target_buffered(Reader& held) {
  return optional_of(parsed_text(string_from_buffered, parse_install_target))(held);
}

Result<OptionValue> option_value(Reader& r) {
  auto held = r.buffer_json_value();
  if (!held) return std::unexpected(std::move(held.error()));
  // The forms in order, the first that fits wins; the failures of the others are dropped.
  std::optional<OptionValue> out;
  (void)json::read_held(*held, [&](Reader& h) -> Status {
    if (auto b = h.read_bool()) {
      out.emplace(std::in_place_type<OptionValue::Bool>, *b);
    } else if (auto s = string_from_buffered(h)) {
      out.emplace(std::in_place_type<OptionValue::Text>, std::move(*s));
    } else if (auto list = string_list_from_buffered(h)) {
      out.emplace(std::in_place_type<OptionValue::List>, std::move(*list));
    }
    return {};
  });
  if (out) return std::move(*out);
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

namespace qv::manifest {

json::Result<std::vector<InstallRule>> InstallRule::deserialize_list(json::Reader& r) {
  return read::list_of(read::install_rule_text)(r);
}

json::Result<std::vector<InstallRule>> InstallRule::deserialize_list_buffered(json::Reader& held) {
  return read::list_of(read::install_rule_buffered)(held);
}

json::Result<std::vector<Choice>> Choice::deserialize_list_buffered(json::Reader& held) {
  return read::list_of(read::choice_buffered)(held);
}

json::Result<ModOption> ModOption::deserialize(json::Reader& r) {
  ModOption option;
  const json::TaggedShape shape{"internally tagged enum ModOption", "type", read::kOptionTypes,
                                read::read_option_type};
  auto status = r.read_tagged(shape, [&](std::size_t type, json::Reader& content) {
    return read::option_fields(content, type, option);
  });
  return read::finish(std::move(status), std::move(option));
}

json::Result<std::vector<ModOption>> ModOption::deserialize_list(json::Reader& r) {
  return read::list_of(ModOption::deserialize)(r);
}


}  // namespace qv::manifest
