#include "qv/demo/demo_option_check.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/demo/demo_state.hpp"
#include "qv/manifest/options/option_values.hpp"

namespace qv::demo {

namespace {

enum class ShapeOf { Toggle, Choice, Multi };

// An option as the package's option, so that the package's own value check applies.
manifest::ModOption as_package_option(std::string id, std::string label, ShapeOf shape,
                                      std::vector<manifest::Choice> choices) {
  manifest::ModOption out;
  out.id = std::move(id);
  out.label = std::move(label);
  switch (shape) {
    case ShapeOf::Toggle: out.kind = manifest::ModOption::Toggle{}; break;
    case ShapeOf::Choice: out.kind = manifest::ModOption::Choice{{}, std::move(choices)}; break;
    case ShapeOf::Multi: out.kind = manifest::ModOption::Multi{{}, std::move(choices)}; break;
  }
  return out;
}

std::expected<void, backend::AppError> check_package_option_value(const manifest::ModOption& option,
                                                                  const manifest::OptionValue& value) {
  const std::array<manifest::ModOption, 1> options{option};
  const manifest::OptionValues values{{option.id, value}};
  if (manifest::check_option_value(options, values).empty()) return {};
  return std::unexpected(
      demo_error(backend::ErrorCode::Validation, fmt::format("Invalid value for option \"{}\".", option.label)));
}

}  // namespace

std::expected<void, backend::AppError> check_demo_option_value(const backend::ModOption& option,
                                                               const backend::OptionValue& value) {
  std::vector<manifest::Choice> choices;
  choices.reserve(option.choices.size());
  for (const auto& choice : option.choices) choices.push_back({choice.value, choice.label, choice.description, {}, {}});
  ShapeOf shape = ShapeOf::Toggle;
  switch (option.type) {
    case backend::ModOptionType::Toggle: shape = ShapeOf::Toggle; break;
    case backend::ModOptionType::Choice: shape = ShapeOf::Choice; break;
    case backend::ModOptionType::Multi: shape = ShapeOf::Multi; break;
  }
  return check_package_option_value(as_package_option(option.id, option.label, shape, std::move(choices)), value);
}

}  // namespace qv::demo
