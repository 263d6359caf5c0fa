#pragma once
// The values of a package's options: each option's effective value, the check of given values,
// and the install rules the values switch on.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qv/manifest/manifest.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/validation/validate_issue.hpp"

namespace qv::manifest {


// The option's default as a value (a copy; not compared with the choices).
OptionValue option_default_value(const ModOption& option);
// The stored value when it fits the option, else the default; a multi option keeps the stored
// entries that are choices, in choice order, each once.
OptionValue option_value_or_default(const ModOption& option, const OptionValues& values);
// The check of a choice option's default, or of one element of a multi option's default: when
// there is a set of choice values and `value` is not in it, an error "option.default.invalid" at
// `path`. Without a set (the option has no "choices" array) nothing is checked.
void check_option_default(const std::optional<std::set<std::string, std::less<>>>& choice_values,
                          IssueList& issues, std::string_view value, std::string_view path);

// One value per option; of two options with the same id the later one wins.
OptionValues option_values_for(std::span<const ModOption> options, const OptionValues& values);
OptionValues resolve_option_values(const Manifest& manifest, const OptionValues& values);
OptionValues default_option_values(const Manifest& manifest);
// What does not fit, walking the given values in id order.
std::vector<OptionValueProblem> check_option_value(std::span<const ModOption> options,
                                                   const OptionValues& values);

// An install rule with its JSON Pointer in the manifest and what switches it on.
struct ScopedInstallRule {
  std::string pointer;  // "/install/0", "/options/2/install/1", "/options/3/choices/0/install/2"
  const InstallRule* rule = nullptr;  // owned by the manifest, which outlives the list
  std::optional<std::string> option;
  std::optional<std::string> choice;
};

std::vector<ScopedInstallRule> scope_install_rules(std::span<const InstallRule> rules,
                                                   std::string_view prefix,
                                                   const std::optional<std::string>& option,
                                                   const std::optional<std::string>& choice);
// Every rule of the manifest, whatever the values.
std::vector<ScopedInstallRule> collect_all_install_rules(const Manifest& manifest);
// The top-level rules, then the rules the resolved values switch on, option by option.
std::vector<ScopedInstallRule> collect_active_install_rules(const Manifest& manifest,
                                                            const OptionValues& values);

}  // namespace qv::manifest
