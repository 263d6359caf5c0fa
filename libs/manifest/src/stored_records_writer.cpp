#include <fmt/format.h>

#include "qv/platform/json/write.hpp"

#include "qv/platform/unicode.hpp"

#include "qv/manifest/manifest_text_writer.hpp"
#include "qv/manifest/stored_records.hpp"

namespace qv::manifest {
namespace {

constexpr std::array<std::string_view, 3> kScanStatusNames = {"clean", "pending", "flagged"};

void write_nullable_bool(JsonTextObject& object, std::string_view key, std::optional<bool> value) {
  manifest_json_write_field_key(object, key);
  object.out() += !value ? ":null" : (*value ? ":true" : ":false");
}

void write_build_list(std::string& out, const std::vector<BuildVersion>& builds) {
  out += '[';
  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (i) out += ',';
    json::write_string(builds[i].to_string(), out);
  }
  out += ']';
}

}  // namespace

std::string format_stored_time(const platform::TimePoint& time) {
  return platform::format_rfc3339_auto(time);
}

std::string_view name_of(ScanStatus status) {
  return kScanStatusNames[static_cast<std::size_t>(status)];
}

std::string write_remote_meta(const RemoteMeta& meta) {
  // Members in byte order of their names, as the generic JSON writer orders an object.
  std::string out;
  out.reserve(128);
  JsonTextObject object(out);
  manifest_json_write_field_key(object, "amendedBuilds");
  out += ':';
  write_build_list(out, meta.amended_builds);
  manifest_json_write_nullable_field(object, "author", meta.author);
  manifest_json_write_nullable_field(object, "changelog", meta.changelog);
  if (!meta.community.empty()) {
    manifest_json_write_field_key(object, "community");
    out += ":[";
    for (std::size_t i = 0; i < meta.community.size(); ++i) {
      if (i) out += ',';
      const auto& line = meta.community[i];
      JsonTextObject entry(out);
      manifest_json_write_u32_field(entry, "broken", line.broken);
      manifest_json_write_string_field(entry, "build", line.build.to_string());
      manifest_json_write_u32_field(entry, "works", line.works);
      entry.close();
    }
    out += ']';
  }
  manifest_json_write_nullable_field(object, "description", meta.description);
  write_nullable_bool(object, "hasCode", meta.has_code);
  manifest_json_write_nullable_field(object, "heroImageUrl", meta.hero_image_url);
  manifest_json_write_nullable_field(
      object, "publishedAt",
      meta.published_at ? std::optional(format_stored_time(*meta.published_at)) : std::nullopt);
  manifest_json_write_nullable_field(
      object, "scanStatus",
      meta.scan_status ? std::optional(std::string(name_of(*meta.scan_status))) : std::nullopt);
  manifest_json_write_nullable_field(object, "thumbnailUrl", meta.thumbnail_url);
  write_nullable_bool(object, "verifiedCreator", meta.verified_creator);
  object.close();
  return out;
}

void write_option_value(std::string& out, const OptionValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    json::write_string(*text, out);
  } else {
    manifest_json_write_string_list(out, std::get<std::vector<std::string>>(value));
  }
}

std::expected<std::string, std::string> write_launch_binding(const LaunchBinding& binding) {
  if (binding.program && !platform::is_valid_utf8(*binding.program)) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  std::string out;
  out.reserve(128);
  JsonTextObject object(out);
  manifest_json_write_field_key(object, "definition");
  out += ':';
  {
    const auto& d = binding.definition;
    JsonTextObject definition(out);
    manifest_json_write_id_field(definition, d.id);
    manifest_json_write_string_field(definition, "name", d.name);
    manifest_json_write_version_field(definition, d.version);
    manifest_json_write_string_field(definition, "summary", d.summary);
    manifest_json_write_builds_field(definition, d.builds);
    manifest_json_write_string_list_field(definition, "provides", d.provides);
    manifest_json_write_launch_field(definition, d.launch);
    manifest_json_write_options_field(definition, d.options);
    definition.close();
  }
  manifest_json_write_nullable_field(object, "program", binding.program);
  manifest_json_write_field_key(object, "options");
  out += ':';
  JsonTextObject options(out);
  for (const auto& [id, value] : binding.options) {
    manifest_json_write_map_key(options, id);
    out += ':';
    write_option_value(out, value);
  }
  options.close();
  object.close();
  return out;
}

}  // namespace qv::manifest
