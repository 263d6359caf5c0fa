#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"

#include "qv/platform/unicode.hpp"

#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/stored_records.hpp"

namespace qv::manifest {
namespace {

constexpr std::array<std::string_view, 3> kScanStatusNames = {"clean", "pending", "flagged"};

}  // namespace

std::string format_stored_time(const platform::WideTime& time) {
  return platform::format_rfc3339_auto(time);
}

std::string_view name_of(ScanStatus status) {
  return kScanStatusNames[static_cast<std::size_t>(status)];
}

std::string write_remote_meta(const RemoteMeta& meta) {
  // Built from the members in the record's order (thumbnailUrl, heroImageUrl, author, ...) as a
  // generic JSON value, whose object holds them sorted by name: the text has them in byte order.
  // The record's own account has the text list them in that declared order; the library column's
  // rule writes every JSON value it keeps with its keys in byte order, and one stored text can't
  // do both. The column's rule is followed (readers take the members by key either way).
  const auto nullable = [](const auto& value) -> json::JsonValue {
    if (!value) return nullptr;
    return json::JsonValue(*value);
  };
  json::Object object;
  object.insert_or_assign("thumbnailUrl", nullable(meta.thumbnail_url));
  object.insert_or_assign("heroImageUrl", nullable(meta.hero_image_url));
  object.insert_or_assign("author", nullable(meta.author));
  json::Array amended;
  for (const auto& build : meta.amended_builds) amended.emplace_back(build.to_string());
  object.insert_or_assign("amendedBuilds", std::move(amended));
  object.insert_or_assign("hasCode", nullable(meta.has_code));
  object.insert_or_assign("publishedAt", meta.published_at ? json::JsonValue(format_stored_time(*meta.published_at))
                                                           : json::JsonValue(nullptr));
  object.insert_or_assign("changelog", nullable(meta.changelog));
  object.insert_or_assign("description", nullable(meta.description));
  if (!meta.community.empty()) {
    json::Array community;
    for (const auto& line : meta.community) {
      json::Object entry;
      entry.insert_or_assign("works", line.works);
      entry.insert_or_assign("build", line.build.to_string());
      entry.insert_or_assign("broken", line.broken);
      community.emplace_back(std::move(entry));
    }
    object.insert_or_assign("community", std::move(community));
  }
  object.insert_or_assign("verifiedCreator", nullable(meta.verified_creator));
  object.insert_or_assign("scanStatus", meta.scan_status ? json::JsonValue(name_of(*meta.scan_status))
                                                         : json::JsonValue(nullptr));
  std::string out;
  out.reserve(128);
  json::write_compact(json::JsonValue(std::move(object)), out);
  return out;
}

void write_option_value(std::string& out, const OptionValue& value) {
  if (const auto* b = std::get_if<OptionValue::Bool>(&value)) {
    out += *b ? "true" : "false";
  } else if (const auto* text = std::get_if<OptionValue::Text>(&value)) {
    json::write_string(*text, out);
  } else {
    manifest_json_write_string_list(out, std::get<OptionValue::List>(value));
  }
}

void write_option_values(std::string& out, const OptionValues& values) {
  JsonTextObject object(out);
  for (const auto& [id, value] : values) {
    manifest_json_write_map_key(object, id);
    out += ':';
    write_option_value(out, value);
  }
  object.close();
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
    manifest_json_write_launch_field(definition, &d.launch);
    manifest_json_write_options_field(definition, d.options);
    definition.close();
  }
  manifest_json_write_nullable_field(object, "program", binding.program);
  manifest_json_write_field_key(object, "options");
  out += ':';
  write_option_values(out, binding.options);
  object.close();
  return out;
}

}  // namespace qv::manifest
