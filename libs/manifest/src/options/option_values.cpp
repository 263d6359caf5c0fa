#include "qv/manifest/options/option_values.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_issue.hpp"

namespace qv::manifest {
namespace {

const std::vector<Choice>* choices_of(const ModOption& option) {
  if (const auto* c = std::get_if<ModOption::Choice>(&option.kind)) return &c->choices;
  if (const auto* m = std::get_if<ModOption::Multi>(&option.kind)) return &m->choices;
  return nullptr;
}

bool is_choice_value(const ModOption& option, std::string_view value) {
  const auto* choices = choices_of(option);
  return choices && std::any_of(choices->begin(), choices->end(),
                                [&](const Choice& c) { return c.value == value; });
}

const OptionValue* stored_value(const ModOption& option, const OptionValues& values) {
  const auto it = values.find(option.id);
  return it == values.end() ? nullptr : &it->second;
}

void append_rules(std::vector<ScopedInstallRule>& out, std::span<const InstallRule> rules,
                  std::string_view prefix, const std::optional<std::string>& option,
                  const std::optional<std::string>& choice) {
  auto scoped = scope_install_rules(rules, prefix, option, choice);
  out.insert(out.end(), std::make_move_iterator(scoped.begin()), std::make_move_iterator(scoped.end()));
}

// Appends the rules of option `index` that `value` switches on (all of them when `value` is none).
void append_option_rules(std::vector<ScopedInstallRule>& out, const ModOption& option,
                         std::size_t index, const OptionValue* value) {
  const std::string pointer = fmt::format("/options/{}", index);
  if (const auto* toggle = std::get_if<ModOption::Toggle>(&option.kind)) {
    const auto* on = value ? std::get_if<OptionValue::Bool>(value) : nullptr;
    if (!value || (on && *on)) append_rules(out, toggle->install, child_pointer(pointer, "install"), option.id, std::nullopt);
    return;
  }
  const auto& choices = *choices_of(option);
  for (std::size_t j = 0; j < choices.size(); ++j) {
    const Choice& choice = choices[j];
    bool chosen = !value;
    if (value) {
      if (std::holds_alternative<ModOption::Choice>(option.kind)) {
        const auto* text = std::get_if<OptionValue::Text>(value);
        chosen = text && *text == choice.value;
      } else if (const auto* list = std::get_if<OptionValue::List>(value)) {
        chosen = std::find(list->begin(), list->end(), choice.value) != list->end();
      }
    }
    if (chosen) {
      append_rules(out, choice.install, fmt::format("{}/choices/{}/install", pointer, j), option.id,
                   choice.value);
    }
  }
}

}  // namespace

void check_option_default(const std::optional<std::set<std::string, std::less<>>>& choice_values,
                          IssueList& issues, std::string_view value, std::string_view path) {
  if (!choice_values || choice_values->contains(value)) return;
  push_error(issues, "option.default.invalid", std::string(path),
             fmt::format("default `{}` is not the `value` of any choice", truncate_for_message(value)));
}

OptionValue option_default_value(const ModOption& option) {
  if (const auto* t = std::get_if<ModOption::Toggle>(&option.kind)) return t->default_value;
  if (const auto* c = std::get_if<ModOption::Choice>(&option.kind)) return c->default_value;
  return std::get<ModOption::Multi>(option.kind).default_value;
}

OptionValue option_value_or_default(const ModOption& option, const OptionValues& values) {
  const OptionValue* stored = stored_value(option, values);
  if (stored) {
    if (std::holds_alternative<ModOption::Toggle>(option.kind)) {
      if (const auto* b = std::get_if<OptionValue::Bool>(stored)) return *b;
    } else if (std::holds_alternative<ModOption::Choice>(option.kind)) {
      if (const auto* text = std::get_if<OptionValue::Text>(stored); text && is_choice_value(option, *text)) {
        return *text;
      }
    } else if (const auto* list = std::get_if<OptionValue::List>(stored)) {
      std::vector<std::string> picked;
      for (const auto& choice : std::get<ModOption::Multi>(option.kind).choices) {
        const bool listed = std::find(list->begin(), list->end(), choice.value) != list->end();
        if (listed && std::find(picked.begin(), picked.end(), choice.value) == picked.end()) {
          picked.push_back(choice.value);
        }
      }
      return picked;
    }
  }
  return option_default_value(option);
}

OptionValues option_values_for(std::span<const ModOption> options, const OptionValues& values) {
  OptionValues out;
  for (const auto& option : options) out.insert_or_assign(option.id, option_value_or_default(option, values));
  return out;
}

OptionValues resolve_option_values(const Manifest& manifest, const OptionValues& values) {
  return option_values_for(manifest.options, values);
}

OptionValues default_option_values(const Manifest& manifest) {
  OptionValues out;
  for (const auto& option : manifest.options) out.insert_or_assign(option.id, option_default_value(option));
  return out;
}

std::vector<OptionValueProblem> check_option_value(std::span<const ModOption> options,
                                                   const OptionValues& values) {
  using Kind = OptionValueProblem::Kind;
  std::vector<OptionValueProblem> problems;
  for (const auto& [id, value] : values) {
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const ModOption& o) { return o.id == id; });
    if (option == options.end()) {
      problems.push_back({Kind::UnknownOption, id, {}});
    } else if (std::holds_alternative<ModOption::Toggle>(option->kind)) {
      if (!std::holds_alternative<OptionValue::Bool>(value)) problems.push_back({Kind::WrongType, id, "true or false"});
    } else if (std::holds_alternative<ModOption::Choice>(option->kind)) {
      if (const auto* text = std::get_if<OptionValue::Text>(&value)) {
        if (!is_choice_value(*option, *text)) problems.push_back({Kind::NoSuchChoice, id, *text});
      } else {
        problems.push_back({Kind::WrongType, id, "one choice value"});
      }
    } else if (const auto* list = std::get_if<OptionValue::List>(&value)) {
      for (const auto& entry : *list) {
        if (!is_choice_value(*option, entry)) problems.push_back({Kind::NoSuchChoice, id, entry});
      }
    } else {
      problems.push_back({Kind::WrongType, id, "a list of choice values"});
    }
  }
  return problems;
}

std::vector<ScopedInstallRule> scope_install_rules(std::span<const InstallRule> rules,
                                                   std::string_view prefix,
                                                   const std::optional<std::string>& option,
                                                   const std::optional<std::string>& choice) {
  std::vector<ScopedInstallRule> out;
  out.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    out.push_back({fmt::format("{}/{}", prefix, i), &rules[i], option, choice});
  }
  return out;
}

std::vector<ScopedInstallRule> collect_all_install_rules(const Manifest& manifest) {
  std::vector<ScopedInstallRule> out;
  append_rules(out, manifest.install, "/install", std::nullopt, std::nullopt);
  for (std::size_t i = 0; i < manifest.options.size(); ++i) {
    append_option_rules(out, manifest.options[i], i, nullptr);
  }
  return out;
}

std::vector<ScopedInstallRule> collect_active_install_rules(const Manifest& manifest,
                                                            const OptionValues& values) {
  const OptionValues resolved = resolve_option_values(manifest, values);
  std::vector<ScopedInstallRule> out;
  append_rules(out, manifest.install, "/install", std::nullopt, std::nullopt);
  for (std::size_t i = 0; i < manifest.options.size(); ++i) {
    const auto& option = manifest.options[i];
    append_option_rules(out, option, i, &resolved.at(option.id));
  }
  return out;
}

}  // namespace qv::manifest
