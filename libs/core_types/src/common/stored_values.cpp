#include "qv/core_types/common/stored_values.hpp"

#include "qv/manifest/options/option_values_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::core_types {

json::Status read_date_time(json::Reader& r, platform::TimePoint& out) {
  return json::read_parsed(r, out, platform::parse_rfc3339, "an RFC 3339 date-time");
}

json::Status read_mod_reference(json::Reader& r, manifest::RefParts& out) {
  return json::read_parsed(r, out, manifest::RefParts::from_text);
}

json::Status read_semantic_version(json::Reader& r, platform::Version& out) {
  return json::read_parsed(
      r, out,
      [](std::string_view text) -> std::expected<platform::Version, std::string> {
        auto version = platform::Version::parse(text);
        if (!version) return std::unexpected(version.error().message());
        return std::move(*version);
      },
      "semver version");
}

json::Status read_option_values(json::Reader& r, manifest::OptionValues& out) {
  return manifest::read_option_values(r, out);
}

void write_option_values(const manifest::OptionValues& values, std::string& out) {
  manifest::JsonTextObject object(out);
  for (const auto& [id, value] : values) {
    manifest::manifest_json_write_map_key(object, id);
    out += ':';
    manifest::write_option_value(out, value);
  }
  object.close();
}

}  // namespace qv::core_types
