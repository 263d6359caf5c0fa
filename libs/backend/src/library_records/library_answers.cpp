#include "qv/backend/library_records/library_answers.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using manifest::manifest_json_write_bool_field;
using manifest::manifest_json_write_field_key;
using manifest::manifest_json_write_nullable_field;
using manifest::manifest_json_write_string_field;
using manifest::manifest_json_write_string_list_field;
using manifest::manifest_json_write_u32_field;

template <class E>
void write_name_field(JsonTextObject& object, std::string_view key, E value) {
  manifest_json_write_string_field(object, key, json::name_of(value));
}

void write_choice(const ModOptionChoice& choice, std::string& out) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "value", choice.value);
  manifest_json_write_string_field(object, "label", choice.label);
  manifest_json_write_nullable_field(object, "description", choice.description);
  object.close();
}

void write_option(const ModOption& option, std::string& out) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "id", option.id);
  write_name_field(object, "type", option.type);
  manifest_json_write_string_field(object, "label", option.label);
  manifest_json_write_nullable_field(object, "description", option.description);
  manifest_json_write_field_key(object, "choices");
  object.out() += ':';
  core_types::ui_json_write_list(option.choices, out, write_choice);
  manifest_json_write_field_key(object, "value");
  object.out() += ':';
  write_option_value(option.value, out);
  object.close();
}

void write_dependency(const LibraryDependency& dependency, std::string& out) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "ref", dependency.ref);
  manifest_json_write_string_field(object, "name", dependency.name);
  manifest_json_write_string_field(object, "range", dependency.range);
  write_name_field(object, "relation", dependency.relation);
  manifest_json_write_bool_field(object, "satisfied", dependency.satisfied);
  manifest_json_write_nullable_field(object, "installedVersion", dependency.installed_version);
  object.close();
}

void write_changelog_entry(const ChangelogEntry& entry, std::string& out) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "version", entry.version);
  manifest_json_write_string_field(object, "date", entry.date);
  manifest_json_write_string_field(object, "notes", entry.notes);
  object.close();
}

void write_profile(const ProfileRef& profile, std::string& out) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "id", profile.id);
  manifest_json_write_string_field(object, "name", profile.name);
  object.close();
}

}  // namespace

json::Result<ModCounts> ModCounts::parse(json::Reader& reader) {
  ModCounts counts;
  if (auto read = json::read(reader, counts); !read) return std::unexpected(std::move(read.error()));
  return counts;
}

json::Result<ModCounts> ModCounts::deserialize(const json::JsonValue& value) { return json::from_value<ModCounts>(value); }

json::Status read_mods_list_items(json::Reader& reader, std::vector<LibraryMod>& out) {
  if (reader.is_text()) return read_library_mod_items(reader, out);
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto mods = read_library_mods_from_json(*value);
  if (!mods) return std::unexpected(std::move(mods.error()));
  out = std::move(*mods);
  return {};
}

json::Status read_mods_list_counts(json::Reader& reader, ModCounts& out) {
  auto counts = [&] {
    if (reader.is_text()) return ModCounts::parse(reader);
    auto value = reader.read_value();
    if (!value) return json::Result<ModCounts>(std::unexpected(std::move(value.error())));
    return ModCounts::deserialize(*value);
  }();
  if (!counts) return std::unexpected(std::move(counts.error()));
  out = *counts;
  return {};
}

void write_optional_bool_field(JsonTextObject& object, std::string_view key, std::optional<bool> value) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
  object.out() += !value ? "null" : *value ? "true" : "false";
}

void write_update_policy_field(JsonTextObject& object, UpdatePolicy policy) {
  write_name_field(object, "updatePolicy", policy);
}

void put_update_policy_field(json::Object& object, core::UpdatePolicyChoice policy) {
  core_types::put_json_str_field(object, "updatePolicy", core::update_policy_choice_text(policy));
}

void write_scan_status_field(JsonTextObject& object, std::optional<ScanStatus> status) {
  if (status) {
    write_name_field(object, "scanStatus", *status);
  } else {
    manifest_json_write_nullable_field(object, "scanStatus", std::nullopt);
  }
}

void write_compat_field(JsonTextObject& object, CompatStatus compat) { write_name_field(object, "compat", compat); }
void write_kind_field(JsonTextObject& object, ModKind kind) { write_name_field(object, "kind", kind); }
void write_source_field(JsonTextObject& object, ModSource source) { write_name_field(object, "source", source); }

void write_mod_options_field(JsonTextObject& object, const std::vector<ModOption>& options) {
  manifest_json_write_field_key(object, "options");
  object.out() += ':';
  core_types::ui_json_write_list(options, object.out(), write_option);
}

void put_mod_options_field(json::Object& object, const std::vector<core_types::LaunchMethodOption>& options) {
  json::Array list;
  list.reserve(options.size());
  for (const auto& option : options) {
    json::Object entry;
    core_types::put_json_str_field(entry, "id", option.id);
    core_types::put_json_str_field(entry, "type", option.type);
    core_types::put_json_str_field(entry, "label", option.label);
    core_types::put_json_opt_str_field(entry, "description", option.description);
    json::Array choices;
    for (const auto& choice : option.choices.value_or(std::vector<core_types::LaunchMethodChoice>{})) {
      json::Object c;
      core_types::put_json_str_field(c, "value", choice.value);
      core_types::put_json_str_field(c, "label", choice.label);
      core_types::put_json_opt_str_field(c, "description", choice.description);
      choices.emplace_back(std::move(c));
    }
    entry.insert_or_assign("choices", json::JsonValue(std::move(choices)));
    entry.insert_or_assign("value", option_value_value(option.value));
    list.emplace_back(std::move(entry));
  }
  object.insert_or_assign("options", json::JsonValue(std::move(list)));
}

void write_profiles_field(JsonTextObject& object, const std::vector<ProfileRef>& profiles) {
  manifest_json_write_field_key(object, "profiles");
  object.out() += ':';
  core_types::ui_json_write_list(profiles, object.out(), write_profile);
}

json::JsonValue option_value_value(const OptionValue& value) {
  return std::visit(
      [](const auto& v) -> json::JsonValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, std::string>) {
          return json::JsonValue(v);
        } else {
          json::Array texts;
          texts.reserve(v.size());
          for (const auto& text : v) texts.emplace_back(text);
          return json::JsonValue(std::move(texts));
        }
      },
      value);
}

void write_option_value(const OptionValue& value, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, std::string>) {
          json::write_string(v, out);
        } else {
          manifest::manifest_json_write_string_list(out, v);
        }
      },
      value);
}

void write_library_mod_fields(JsonTextObject& object, const LibraryMod& mod) {
  manifest_json_write_string_field(object, "ref", mod.ref);
  write_source_field(object, mod.source);
  manifest_json_write_string_field(object, "name", mod.name);
  manifest_json_write_string_field(object, "summary", mod.summary);
  manifest_json_write_nullable_field(object, "thumbnailUrl", mod.thumbnail_url);
  manifest_json_write_string_list_field(object, "categories", mod.categories);
  manifest_json_write_string_list_field(object, "tags", mod.tags);
  write_kind_field(object, mod.kind);
  manifest_json_write_string_field(object, "version", mod.version);
  manifest_json_write_string_field(object, "versionId", mod.version_id);
  manifest_json_write_bool_field(object, "enabled", mod.enabled);
  write_compat_field(object, mod.compat);
  manifest_json_write_nullable_field(object, "updateAvailable", mod.update_available);
  manifest_json_write_bool_field(object, "pinned", mod.pinned);
  manifest_json_write_bool_field(object, "hasCode", mod.has_code);
  manifest_json_write_string_field(object, "author", mod.author);
  core_types::write_json_u64_field(object, "sizeBytes", mod.size_bytes);
  manifest_json_write_string_field(object, "installedAt", mod.installed_at);
  manifest_json_write_string_field(object, "updatedAt", mod.updated_at);
  manifest_json_write_u32_field(object, "loadOrder", mod.load_order);
  if (mod.verified_creator) write_optional_bool_field(object, "verifiedCreator", mod.verified_creator);
  if (mod.scan_status) write_scan_status_field(object, mod.scan_status);
  if (mod.update_policy) write_update_policy_field(object, *mod.update_policy);
  manifest_json_write_nullable_field(object, "rollbackTo", mod.rollback_to);
}

void write_library_mod(const LibraryMod& mod, std::string& out) {
  JsonTextObject object(out);
  write_library_mod_fields(object, mod);
  object.close();
}

std::string write_mods_list_answer(const ModsListResponse& answer) {
  std::string out;
  out.reserve(64 + answer.items.size() * 512);
  JsonTextObject object(out);
  manifest_json_write_field_key(object, "items");
  object.out() += ':';
  core_types::ui_json_write_list(answer.items, out, write_library_mod);
  manifest_json_write_field_key(object, "counts");
  object.out() += ':';
  {
    JsonTextObject counts(out);
    manifest_json_write_u32_field(counts, "all", answer.counts.all);
    manifest_json_write_u32_field(counts, "enabled", answer.counts.enabled);
    manifest_json_write_u32_field(counts, "disabled", answer.counts.disabled);
    manifest_json_write_u32_field(counts, "updates", answer.counts.updates);
    counts.close();
  }
  manifest_json_write_u32_field(object, "total", answer.total);
  object.close();
  return out;
}

std::string write_mod_detail_answer(const LibraryModDetail& detail) {
  std::string out;
  JsonTextObject object(out);
  write_library_mod_fields(object, detail.mod);
  manifest_json_write_string_field(object, "description", detail.description);
  manifest_json_write_nullable_field(object, "heroImageUrl", detail.hero_image_url);
  manifest_json_write_field_key(object, "dependencies");
  object.out() += ':';
  core_types::ui_json_write_list(detail.dependencies, out, write_dependency);
  manifest_json_write_field_key(object, "changelog");
  object.out() += ':';
  core_types::ui_json_write_list(detail.changelog, out, write_changelog_entry);
  write_mod_options_field(object, detail.options);
  manifest_json_write_u32_field(object, "filesCount", detail.files_count);
  manifest_json_write_string_field(object, "stagingPath", detail.staging_path);
  manifest_json_write_nullable_field(object, "notes", detail.notes);
  // Written as null when there is no profile list, as "heroImageUrl" and "notes" are: the detail
  // record's own rule writes every optional member of the detail, null when it has no value and
  // never left out, where this writer's table would leave "profiles" out.
  if (detail.profiles) {
    write_profiles_field(object, *detail.profiles);
  } else {
    manifest_json_write_field_key(object, "profiles");
    object.out() += ":null";
  }
  object.close();
  return out;
}

std::string write_library_status_answer(const std::map<std::string, LibraryStatus>& statuses) {
  std::string out;
  JsonTextObject object(out);
  for (const auto& [ref, status] : statuses) {
    manifest::manifest_json_write_map_key(object, ref);
    object.out() += ':';
    write_library_status(status, out);
  }
  object.close();
  return out;
}

std::string write_compat_tally_answer(const CompatReportResult& tally) {
  std::string out;
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "build", tally.build);
  manifest_json_write_u32_field(object, "works", tally.works);
  manifest_json_write_u32_field(object, "broken", tally.broken);
  object.close();
  return out;
}

}  // namespace qv::backend
