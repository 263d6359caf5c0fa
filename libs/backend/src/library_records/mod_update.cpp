#include "qv/backend/library_records/mod_update.hpp"

#include <array>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/stored_values.hpp"
#include "qv/core_types/ui_json.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Record<qv::backend::ModUpdate> {
  using R = qv::backend::ModUpdate;
  static constexpr std::string_view name = "ModUpdate";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::core_types::read_mod_reference),
      json::field("name", &R::name),
      json::field("thumbnailUrl", &R::thumbnail_url, json::optional_key),
      json::field("from", &R::from),
      json::field("to", &R::to),
      json::field("versionId", &R::version_id),
      json::field("changelogExcerpt", &R::changelog_excerpt, json::optional_key),
      json::field("compatible", &R::compatible),
      json::field("sizeBytes", &R::size_bytes),
      json::field("publishedAt", &R::published_at),
      json::field("policy", &R::policy),
      json::field("updatePolicy", &R::update_policy, json::optional_key),
      json::field("codeConsent", &R::code_consent, json::or_default),
  };
};

namespace qv::backend {

namespace {

// The core's policy words: the effective policy has all four, a mod's own policy shows "pinned"
// as "never" (a pinned mod is never updated by itself).
constexpr std::array<std::string_view, 4> kCorePolicyNames{"auto", "notify", "pinned", "never"};

std::string_view own_policy_name(core_types::UpdatePolicy policy) {
  return policy == core_types::UpdatePolicy::Pinned ? "never" : kCorePolicyNames[static_cast<std::size_t>(policy)];
}

json::Value mod_update_value(const core::ModUpdate& update) {
  json::Object o;
  o.insert_or_assign("ref", update.ref.to_string());
  o.insert_or_assign("name", update.name);
  o.insert_or_assign("thumbnailUrl", update.thumbnail_url ? json::Value(*update.thumbnail_url) : json::Value());
  o.insert_or_assign("from", update.from);
  o.insert_or_assign("to", update.to);
  o.insert_or_assign("versionId", update.version_id);
  o.insert_or_assign("changelogExcerpt",
                     update.changelog_excerpt ? json::Value(*update.changelog_excerpt) : json::Value());
  o.insert_or_assign("compatible", update.compatible);
  o.insert_or_assign("sizeBytes", update.size_bytes);
  o.insert_or_assign("publishedAt", core_types::ui_time_text(update.published_at));
  o.insert_or_assign("policy", std::string(kCorePolicyNames[static_cast<std::size_t>(update.policy)]));
  o.insert_or_assign("updatePolicy", std::string(own_policy_name(update.update_policy)));
  o.insert_or_assign("codeConsent", update.code_consent);
  return json::Value(std::move(o));
}

}  // namespace

std::expected<std::vector<ModUpdate>, AppError> reshape_mod_updates(const std::vector<core::ModUpdate>& updates) {
  json::Array values;
  values.reserve(updates.size());
  for (const auto& update : updates) values.push_back(mod_update_value(update));
  return reshape<std::vector<ModUpdate>>(json::Value(std::move(values)));
}

void write_mod_updates_json(const std::vector<ModUpdate>& updates, std::string& out) {
  core_types::ui_json_write_list(updates, out, [](const ModUpdate& update, std::string& text) {
    manifest::JsonTextObject object(text);
    manifest::manifest_json_write_string_field(object, "ref", update.ref.to_string());
    manifest::manifest_json_write_string_field(object, "name", update.name);
    manifest::manifest_json_write_nullable_field(object, "thumbnailUrl", update.thumbnail_url);
    manifest::manifest_json_write_string_field(object, "from", update.from);
    manifest::manifest_json_write_string_field(object, "to", update.to);
    manifest::manifest_json_write_string_field(object, "versionId", update.version_id);
    manifest::manifest_json_write_nullable_field(object, "changelogExcerpt", update.changelog_excerpt);
    manifest::manifest_json_write_bool_field(object, "compatible", update.compatible);
    core_types::write_json_u64_field(object, "sizeBytes", update.size_bytes);
    manifest::manifest_json_write_string_field(object, "publishedAt", update.published_at);
    manifest::manifest_json_write_string_field(object, "policy", json::name_of(update.policy));
    if (update.update_policy) {
      manifest::manifest_json_write_string_field(object, "updatePolicy", json::name_of(*update.update_policy));
    }
    manifest::manifest_json_write_bool_field(object, "codeConsent", update.code_consent);
    object.close();
  });
}

}  // namespace qv::backend
