#pragma once
// A mod's options as the UI shows them, and the option values that travel between the UI and the
// library. The readers check shape only: whether a value suits its option's kind, names one of its
// choices, or whether an option id exists is for the operations that apply the values.
//
// Records read from an object by key (other keys skipped) or from an array of their values in
// order: a ModOption takes exactly 6 elements, a choice exactly 3, a collection item 3 or 4.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// true/false for a toggle, a text for a choice, a list of texts for a multi option; written bare.
using manifest::OptionValue;
// Option id to value, in ascending byte order of the ids.
using manifest::OptionValues;

struct ModOptionChoice {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  friend bool operator==(const ModOptionChoice&, const ModOptionChoice&) = default;
};

struct ModOption {
  std::string id;
  ModOptionKind type = ModOptionKind::Toggle;
  std::string label;
  std::optional<std::string> description;
  std::vector<ModOptionChoice> choices;  // empty for a toggle
  OptionValue value;                     // the current value

  // From the object form (by key, other keys skipped) or the array of the six values in order.
  // Every reading of a ModOption, alone or inside a list, a detail or a launch method, comes here.
  static json::Result<ModOption> deserialize(json::Reader& reader);
  friend json::Status read_json(json::Reader& reader, ModOption& out);

  friend bool operator==(const ModOption&, const ModOption&) = default;
};

// One item of a collection command's `items`; its options are held as given, not read as values.
struct CollectionItemInput {
  std::string mod_ref;
  std::string version_id;
  std::string version;
  std::optional<std::map<std::string, json::JsonValue>> options;
  friend bool operator==(const CollectionItemInput&, const CollectionItemInput&) = default;
};

// An object of option id to value, each a boolean, a string or an array of strings (tried in that
// order; anything else fails with "data did not match any variant of untagged enum OptionValue");
// anything but an object is refused; the first bad value fails the whole map.
json::Result<OptionValues> read_option_values_from_json(const json::JsonValue& value);

// Option values as the page sent them (option id to any JSON value), read as the typed map by
// read_option_values_from_json. A value that is no option value is INTERNAL "unexpected data
// shape: {}" ("data did not match any variant of untagged enum OptionValue").
std::expected<OptionValues, AppError> reshape_option_values(const json::Object& values);
// Typed option values as the JSON object the page sends.
json::Object option_values_object(const OptionValues& values);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::ModOptionChoice> {
  using R = qv::backend::ModOptionChoice;
  static constexpr std::string_view name = "ModOptionChoice";
  static constexpr auto fields = std::tuple{
      json::field("value", &R::value),
      json::field("label", &R::label),
      json::field("description", &R::description, json::optional_key),
  };
};

template <>
struct qv::json::Record<qv::backend::ModOption> {
  using R = qv::backend::ModOption;
  static constexpr std::string_view name = "ModOption";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("type", &R::type),
      json::field("label", &R::label),
      json::field("description", &R::description, json::optional_key),
      json::field("choices", &R::choices),
      json::field("value", &R::value, json::required, qv::manifest::read_option_value),
  };
};

template <>
struct qv::json::Record<qv::backend::CollectionItemInput> {
  using R = qv::backend::CollectionItemInput;
  static constexpr std::string_view name = "CollectionItemInput";
  static constexpr auto fields = std::tuple{
      json::field("modRef", &R::mod_ref),
      json::field("versionId", &R::version_id),
      json::field("version", &R::version),
      json::field("options", &R::options),
  };
};
