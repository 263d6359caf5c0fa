#pragma once
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/manifest/install_target.hpp"

namespace qv::manifest {

// One choice of a choice or multi option.
struct Choice {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> image;  // a package path
  std::vector<InstallRule> install;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// An option that a package offers: an on/off toggle, one choice, or several choices.
struct ModOption {
  // The members carry no default initialisers: the variant below needs the alternatives complete
  // while ModOption is still being declared. A value-initialised Toggle is off.
  struct Toggle {
    bool default_value;
    std::vector<InstallRule> install;
    friend bool operator==(const Toggle&, const Toggle&) = default;
  };
  struct Choice {
    std::string default_value;
    std::vector<manifest::Choice> choices;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  struct Multi {
    std::vector<std::string> default_value;
    std::vector<manifest::Choice> choices;
    friend bool operator==(const Multi&, const Multi&) = default;
  };

  std::string id;
  std::string label;
  std::optional<std::string> description;
  std::variant<Toggle, Choice, Multi> kind;

  const char* type_name() const;  // "toggle", "choice" or "multi"
  friend bool operator==(const ModOption&, const ModOption&) = default;
};

// The condition of an option-argument entry: a toggle state or a choice value.
using OptionMatch = std::variant<bool, std::string>;

// Launch arguments and variables that a chosen option value adds.
struct OptionArgs {
  std::string option;
  std::optional<OptionMatch> equals;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  friend bool operator==(const OptionArgs&, const OptionArgs&) = default;
};

// The value of one option as the user chose it: a toggle's state, one choice value, or a list.
using OptionValue = std::variant<bool, std::string, std::vector<std::string>>;
// A mod's chosen values by option id, ordered by id.
using OptionValues = std::map<std::string, OptionValue>;

// One problem of chosen values against a package's options.
struct OptionValueError {
  enum class Kind { UnknownOption, WrongType, NoSuchChoice };
  Kind kind;
  std::string option_id;
  std::string detail;  // WrongType: what the option expects; NoSuchChoice: the chosen value
  std::string message() const;
  friend bool operator==(const OptionValueError&, const OptionValueError&) = default;
};

}  // namespace qv::manifest
