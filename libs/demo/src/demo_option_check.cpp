#include "qv/demo/demo_option_check.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/demo/demo_state.hpp"
#include "qv/manifest/option_values.hpp"

namespace qv::demo {

namespace {

// The page's option as the package's option, so that the package's own value check applies.
manifest::ModOption as_package_option(const backend::ModOption& option) {
  manifest::ModOption out;
  out.id = option.id;
  out.label = option.label;
  std::vector<manifest::Choice> choices;
  choices.reserve(option.choices.size());
  for (const auto& choice : option.choices) choices.push_back({choice.value, choice.label, choice.description, {}, {}});
  switch (option.type) {
    case backend::ModOptionType::Toggle: out.kind = manifest::ModOption::Toggle{}; break;
    case backend::ModOptionType::Choice: out.kind = manifest::ModOption::Choice{{}, std::move(choices)}; break;
    case backend::ModOptionType::Multi: out.kind = manifest::ModOption::Multi{{}, std::move(choices)}; break;
  }
  return out;
}

}  // namespace

std::expected<void, backend::AppError> check_demo_option_value(const backend::ModOption& option,
                                                               const backend::OptionValue& value) {
  const std::array<manifest::ModOption, 1> options{as_package_option(option)};
  const manifest::OptionValues values{{option.id, value}};
  if (manifest::check_option_value(options, values).empty()) return {};
  return std::unexpected(
      demo_error(backend::ErrorCode::Validation, fmt::format("Invalid value for option \"{}\".", option.label)));
}

}  // namespace qv::demo
