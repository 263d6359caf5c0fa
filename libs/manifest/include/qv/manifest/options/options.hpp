#pragma once
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"

namespace qv::json {
class Reader;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

// One choice of a choice or multi option.
struct Choice {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> image;  // a package path
  std::vector<InstallRule> install;
  // Reads a held array of choices, each as an object or an array of its members.
  static std::expected<std::vector<Choice>, json::Error> deserialize_list_buffered(json::Reader& held);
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
  // Reads one option, tagged by its member "type", from JSON text or a parsed value; the members
  // other than the tag are held until the kind is known.
  static std::expected<ModOption, json::Error> deserialize(json::Reader& reader);
  // Reads an array of options, each with `deserialize`.
  static std::expected<std::vector<ModOption>, json::Error> deserialize_list(json::Reader& reader);
  friend bool operator==(const ModOption&, const ModOption&) = default;
};

// The condition of an option-argument entry, untagged in JSON (the forms tried in this order).
struct OptionMatch : std::variant<bool, std::string> {
  using Bool = bool;         // compared with the state of a toggle
  using Text = std::string;  // compared with a choice value
  using std::variant<Bool, Text>::variant;
  // Reads an entry's "equals": null gives none; else the value is held and read as a boolean, then
  // as a text ("data did not match any variant of untagged enum OptionMatch" for neither).
  static std::expected<std::optional<OptionMatch>, json::Error> deserialize_optional(json::Reader& reader);
};

// Launch arguments and variables that a chosen option value adds.
struct OptionArgs {
  std::string option;
  std::optional<OptionMatch> equals;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Reads an array of entries, each as an object or an array of its members.
  static std::expected<std::vector<OptionArgs>, json::Error> deserialize_list(json::Reader& reader);
  friend bool operator==(const OptionArgs&, const OptionArgs&) = default;
};

// The value of one option as the user chose it, untagged in JSON (the forms tried in this order).
struct OptionValue : std::variant<bool, std::string, std::vector<std::string>> {
  using Bool = bool;                      // a toggle's state
  using Text = std::string;               // one choice value
  using List = std::vector<std::string>;  // the choice values of a multi option, in the user's order
  using std::variant<Bool, Text, List>::variant;
};
// A mod's chosen values by option id, ordered by id.
using OptionValues = std::map<std::string, OptionValue>;

// One problem of chosen values against a package's options. Also named `OptionValueProblem`
// where the values are resolved, and `OptionValueIssue` by the profile's option operations, which
// report its texts; its kinds and texts are the same.
struct OptionValueError {
  enum class Kind { UnknownOption, WrongType, NoSuchChoice };
  Kind kind;
  std::string option_id;
  std::string detail;  // WrongType: what the option expects; NoSuchChoice: the chosen value
  std::string message() const;
  friend bool operator==(const OptionValueError&, const OptionValueError&) = default;
};
using OptionValueProblem = OptionValueError;

}  // namespace qv::manifest
