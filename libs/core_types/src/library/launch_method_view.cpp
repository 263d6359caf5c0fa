#include "qv/core_types/library/launch_method_view.hpp"

#include <fmt/format.h>

#include "qv/manifest/options/option_values.hpp"

template <>
struct qv::json::Record<qv::core_types::LaunchCheckResult> {
  using R = qv::core_types::LaunchCheckResult;
  static constexpr std::string_view name = "LaunchCheckResult";
  static constexpr auto fields = std::tuple{
      json::field("kind", &R::kind),
      json::field("label", &R::label),
      json::field("status", &R::status),
      json::field("message", &R::message, json::optional_key),
  };
};

namespace qv::core_types {

json::Result<std::vector<LaunchCheckResult>> LaunchCheckResult::read_list(const json::JsonValue& value) {
  return json::from_value<std::vector<LaunchCheckResult>>(value);
}

namespace {

std::vector<LaunchMethodChoice> copy_choices(const std::vector<manifest::Choice>& choices) {
  std::vector<LaunchMethodChoice> out;
  out.reserve(choices.size());
  for (const manifest::Choice& c : choices) out.push_back({c.value, c.label, c.description});
  return out;
}

LaunchMethodOption describe_option(const manifest::ModOption& option, const manifest::OptionValues& values) {
  LaunchMethodOption out{option.id, option.type_name(), option.label, option.description, std::nullopt,
                         manifest::option_value_or_default(option, values)};
  if (const auto* choice = std::get_if<manifest::ModOption::Choice>(&option.kind)) {
    out.choices = copy_choices(choice->choices);
  } else if (const auto* multi = std::get_if<manifest::ModOption::Multi>(&option.kind)) {
    out.choices = copy_choices(multi->choices);
  }
  return out;
}

}  // namespace

LaunchMethod describe_launch_method(const manifest::ManifestLaunchMethod& method,
                                    const manifest::OptionValues& values) {
  LaunchMethod view;
  view.id = fmt::format("{}/{}", method.id.owner, method.id.slug);
  view.name = method.name;
  view.version = method.version.to_string();
  view.summary = method.summary;
  view.provides = method.provides;
  view.file_names = method.launch.program.file_names;
  view.url = method.launch.program.url;
  view.launch = method.launch;
  view.program_label = method.launch.program.label;
  view.program_description = method.launch.program.description;
  view.options.reserve(method.options.size());
  for (const manifest::ModOption& option : method.options) view.options.push_back(describe_option(option, values));
  return view;
}

}  // namespace qv::core_types
