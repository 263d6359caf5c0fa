#include "qv/core_types/library/option_value_filter.hpp"

#include "qv/manifest/options/option_values.hpp"

namespace qv::core_types {

manifest::OptionValues retain_valid_option_values(std::span<const manifest::ModOption> options,
                                                  const std::optional<manifest::OptionValues>& values) {
  manifest::OptionValues kept;
  if (!values) return kept;
  for (const auto& [id, value] : *values) {
    manifest::OptionValues single{{id, value}};
    if (manifest::check_option_value(options, single).empty()) kept.emplace(id, value);
  }
  return kept;
}

}  // namespace qv::core_types
