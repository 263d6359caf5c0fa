#include "qv/core/library/library_views.hpp"

#include <array>

#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

std::string_view update_policy_choice_text(UpdatePolicyChoice policy) {
  switch (policy) {
    case UpdatePolicyChoice::Auto: return "auto";
    case UpdatePolicyChoice::Notify: return "notify";
    case UpdatePolicyChoice::Never: return "never";
  }
  return "never";
}

UpdatePolicyChoice update_policy_choice_of(UpdatePolicy stored) {
  switch (stored) {
    case UpdatePolicy::Auto: return UpdatePolicyChoice::Auto;
    case UpdatePolicy::Notify: return UpdatePolicyChoice::Notify;
    case UpdatePolicy::Pinned:
    case UpdatePolicy::Never: return UpdatePolicyChoice::Never;
  }
  return UpdatePolicyChoice::Never;
}

std::string_view category_label(manifest::Category category) {
  static constexpr std::array<std::string_view, 11> kLabels = {
      "Vehicles", "Visuals", "Environment", "Gameplay", "World", "UI",
      "Audio",    "Scripts", "Characters",  "Weapons",  "Tools"};
  return kLabels.at(static_cast<std::size_t>(category));
}

namespace {

std::optional<std::string> version_text(const std::optional<platform::Version>& version) {
  if (!version) return std::nullopt;
  return version->to_string();
}

void write_mod_fields(manifest::JsonTextObject& o, const LibraryMod& mod) {
  using namespace manifest;  // the JSON text writers
  manifest_json_write_string_field(o, "ref", mod.ref.to_string());
  manifest_json_write_string_field(o, "source", mod.source == ModSource::Platform ? "platform" : "local");
  manifest_json_write_string_field(o, "name", mod.name);
  manifest_json_write_string_field(o, "summary", mod.summary);
  manifest_json_write_nullable_field(o, "thumbnailUrl", mod.thumbnail_url);
  std::vector<std::string> categories;
  for (auto c : mod.categories) categories.emplace_back(name_of(c));
  manifest_json_write_string_list_field(o, "categories", categories);
  manifest_json_write_string_list_field(o, "tags", mod.tags);
  manifest_json_write_string_field(o, "kind", name_of(mod.kind));
  manifest_json_write_string_field(o, "version", mod.version.to_string());
  manifest_json_write_string_field(o, "versionId", mod.version_id);
  manifest_json_write_bool_field(o, "enabled", mod.enabled);
  manifest_json_write_string_field(o, "compat", compat_status_text(mod.compat));
  manifest_json_write_nullable_field(o, "updateAvailable", version_text(mod.update_available));
  manifest_json_write_bool_field(o, "pinned", mod.pinned);
  manifest_json_write_bool_field(o, "hasCode", mod.has_code);
  manifest_json_write_string_field(o, "author", mod.author);
  write_json_u64_field(o, "sizeBytes", mod.size_bytes);
  ui_json_write_time_field(o, "installedAt", mod.installed_at);
  ui_json_write_time_field(o, "updatedAt", mod.updated_at);
  write_json_u64_field(o, "loadOrder", mod.load_order);
  if (mod.verified_creator) manifest_json_write_bool_field(o, "verifiedCreator", *mod.verified_creator);
  if (mod.scan_status) manifest_json_write_string_field(o, "scanStatus", name_of(*mod.scan_status));
  if (mod.update_policy) manifest_json_write_string_field(o, "updatePolicy", update_policy_choice_text(*mod.update_policy));
  manifest_json_write_nullable_field(o, "rollbackTo", version_text(mod.rollback_to));
}

}  // namespace

void write_library_mod_json(const LibraryMod& mod, std::string& out) {
  manifest::JsonTextObject o(out);
  write_mod_fields(o, mod);
  o.close();
}

void write_mods_list_json(const ModsListResponse& response, std::string& out) {
  using namespace manifest;  // the JSON text writers
  JsonTextObject o(out);
  manifest_json_write_field_key(o, "items");
  out += ':';
  ui_json_write_list(response.items, out, write_library_mod_json);
  manifest_json_write_field_key(o, "counts");
  out += ':';
  {
    JsonTextObject c(out);
    write_json_u64_field(c, "all", response.counts.all);
    write_json_u64_field(c, "enabled", response.counts.enabled);
    write_json_u64_field(c, "disabled", response.counts.disabled);
    write_json_u64_field(c, "updates", response.counts.updates);
    c.close();
  }
  write_json_u64_field(o, "total", response.total);
  o.close();
}

std::optional<manifest::ScanStatus> scan_verdict_from_text(std::string_view text) {
  std::string folded(platform::trim(text));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded == "clean") return manifest::ScanStatus::Clean;
  if (folded == "error" || folded == "pending") return manifest::ScanStatus::Pending;
  if (folded == "flagged" || folded == "malicious" || folded == "suspicious") return manifest::ScanStatus::Flagged;
  return std::nullopt;
}

}  // namespace qv::core
