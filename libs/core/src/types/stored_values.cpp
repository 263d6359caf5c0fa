#include "qv/core/stored_values.hpp"

#include "qv/manifest/option_values_json.hpp"
#include "qv/manifest/stored_records.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core {

json::Status read_date_time(json::Reader& r, platform::TimePoint& out) {
  return json::read_parsed(r, out, platform::parse_rfc3339, "an RFC 3339 date-time");
}

std::string format_date_time(platform::TimePoint t) { return platform::format_rfc3339_auto(t); }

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

void write_date_time(platform::TimePoint t, std::string& out) { json::write_string(format_date_time(t), out); }

void write_optional_string(const std::optional<std::string>& text, std::string& out) {
  if (text) {
    json::write_string(*text, out);
  } else {
    out += "null";
  }
}

void write_option_values(const manifest::OptionValues& values, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [id, value] : values) {
    if (!first) out += ',';
    first = false;
    json::write_string(id, out);
    out += ':';
    manifest::write_option_value(out, value);
  }
  out += '}';
}

}  // namespace qv::core
