#pragma once
// A launch method as the page receives it (LaunchMethod): the 18 members in their order, the
// launch section held as a JSON value whose objects keep their members in ascending byte order of
// their keys, its options in the mod option form and its check results. The core's description
// (core_types::LaunchMethodView) reaches it only through its JSON value (`to_value`) and this
// record's reader, so a description the record cannot hold is INTERNAL "unexpected data shape: {}".
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct LaunchMethod {
  std::string id;
  std::string name;
  std::string version;
  std::string summary;
  std::vector<std::string> provides;
  std::vector<std::string> file_names;
  std::optional<std::string> url;
  json::JsonValue launch;  // the launch section; null is kept
  std::vector<ModOption> options;
  std::optional<bool> supports_build;
  bool selected = false;
  bool needs_confirmation = true;
  std::optional<std::string> detected_program;
  std::vector<std::string> authors;
  bool in_library = false;
  std::optional<std::string> program_label;
  std::optional<std::string> program_description;
  std::vector<core_types::LaunchCheckResult> compatibility;

  // One method from a JSON value: an object by key, or an array of exactly 18 values.
  static json::Result<LaunchMethod> deserialize(const json::JsonValue& value);
  // The method as one compact JSON object, members in order, absent texts as null.
  void write_json(std::string& out) const;
  // The member `key` inside an object being written: the method as write_json writes it, or null.
  static void serialize_optional(manifest::JsonTextObject& object, std::string_view key,
                                 const std::optional<LaunchMethod>& method);

  friend bool operator==(const LaunchMethod&, const LaunchMethod&) = default;
};

// The members "method" and "update" of a launch setup: null or absent as none, otherwise
// LaunchMethod::deserialize.
json::Status read_optional_launch_method(json::Reader& reader, std::optional<LaunchMethod>& out);
// The member "compatibility": LaunchCheckResult::read_list.
json::Status read_launch_check_results(json::Reader& reader, std::vector<core_types::LaunchCheckResult>& out);

// The core's description as a JSON value under the record's keys: the launch section as an object
// whose objects keep their members in key order, absent or empty members left out; the options
// through put_mod_options_field. This is the core record's to_value, a free function here: the
// record is the core's, and its writers belong to this library, which the core cannot call.
json::JsonValue to_value(const core_types::LaunchMethodView& view);
// The core's descriptions read back as the page's records, element by element with
// LaunchMethod::deserialize; one bad element fails the list.
std::expected<std::vector<LaunchMethod>, AppError> reshape_launch_methods(const std::vector<core_types::LaunchMethodView>& views);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LaunchMethod> {
  using R = qv::backend::LaunchMethod;
  static constexpr std::string_view name = "LaunchMethod";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("version", &R::version),
      json::field("summary", &R::summary),
      json::field("provides", &R::provides),
      json::field("fileNames", &R::file_names),
      json::field("url", &R::url, json::optional_key),
      json::field("launch", &R::launch, json::required),
      json::field("options", &R::options),
      json::field("supportsBuild", &R::supports_build, json::optional_key),
      json::field("selected", &R::selected),
      json::field("needsConfirmation", &R::needs_confirmation),
      json::field("detectedProgram", &R::detected_program, json::optional_key),
      json::field("authors", &R::authors),
      json::field("inLibrary", &R::in_library),
      json::field("programLabel", &R::program_label, json::optional_key),
      json::field("programDescription", &R::program_description, json::optional_key),
      json::field("compatibility", &R::compatibility, json::required, qv::backend::read_launch_check_results),
  };
};
