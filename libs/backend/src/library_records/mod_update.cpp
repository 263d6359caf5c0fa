#include "qv/backend/library_records/mod_update.hpp"

#include <array>
#include <optional>
#include <utility>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {
namespace {

// "updatePolicy", read whole by UpdatePolicy::deserialize_optional_value; its refusal is placed
// where the reader stands.
json::Status read_update_policy_member(json::Reader& reader, std::optional<UpdatePolicy>& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto policy = UpdatePolicy::deserialize_optional_value(*value);
  if (!policy) return std::unexpected(reader.here(std::move(policy.error())));
  out = *policy;
  return {};
}

}  // namespace
}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::ModUpdate> {
  using R = qv::backend::ModUpdate;
  static constexpr std::string_view name = "ModUpdate";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("name", &R::name),
      json::field("thumbnailUrl", &R::thumbnail_url, json::optional_key),
      json::field("from", &R::from),
      json::field("to", &R::to),
      json::field("versionId", &R::version_id),
      json::field("changelogExcerpt", &R::changelog_excerpt, json::optional_key),
      json::field("compatible", &R::compatible),
      json::field("sizeBytes", &R::size_bytes),
      json::field("publishedAt", &R::published_at),
      json::field("policy", &R::policy, json::required, qv::backend::read_opt_update_check_policy),
      json::field("updatePolicy", &R::update_policy, json::optional_key, qv::backend::read_update_policy_member),
      json::field("codeConsent", &R::code_consent, json::or_default),
  };
};

namespace qv::backend {

namespace {

// The core's effective policy words, all four; the page's reader refuses "never", which the
// check never gives.
constexpr std::array<std::string_view, 4> kCorePolicyNames{"auto", "notify", "pinned", "never"};

json::JsonValue mod_update_value(const core::ModUpdate& update) {
  json::Object o;
  core_types::put_json_display_field(o, "ref", update.ref);
  core_types::put_json_str_field(o, "name", update.name);
  core_types::put_json_opt_str_field(o, "thumbnailUrl", update.thumbnail_url);
  core_types::put_json_str_field(o, "from", update.from);
  core_types::put_json_str_field(o, "to", update.to);
  core_types::put_json_str_field(o, "versionId", update.version_id);
  core_types::put_json_opt_str_field(o, "changelogExcerpt", update.changelog_excerpt);
  core_types::put_json_bool_field(o, "compatible", update.compatible);
  core_types::put_json_u64_field(o, "sizeBytes", update.size_bytes);
  core_types::put_json_datetime_field(o, "publishedAt", update.published_at);
  core_types::put_json_str_field(o, "policy", kCorePolicyNames[static_cast<std::size_t>(update.policy)]);
  put_update_policy_field(o, update.update_policy);
  core_types::put_json_bool_field(o, "codeConsent", update.code_consent);
  return json::JsonValue(std::move(o));
}

}  // namespace

std::expected<std::vector<ModUpdate>, AppError> reshape_mod_updates(const std::vector<core::ModUpdate>& updates) {
  json::Array values;
  values.reserve(updates.size());
  for (const auto& update : updates) values.push_back(mod_update_value(update));
  return reshape<std::vector<ModUpdate>>(json::JsonValue(std::move(values)));
}

void write_mod_updates_json(const std::vector<ModUpdate>& updates, std::string& out) {
  core_types::ui_json_write_list(updates, out, [](const ModUpdate& update, std::string& text) {
    core_types::JsonTextObject object(text);
    core_types::write_json_str_field(object, "ref", update.ref.to_string());
    core_types::write_json_str_field(object, "name", update.name);
    core_types::write_json_key(object, "thumbnailUrl");
    core_types::write_json_opt_str(object.out(), update.thumbnail_url);
    core_types::write_json_str_field(object, "from", update.from);
    core_types::write_json_str_field(object, "to", update.to);
    core_types::write_json_str_field(object, "versionId", update.version_id);
    core_types::write_json_key(object, "changelogExcerpt");
    core_types::write_json_opt_str(object.out(), update.changelog_excerpt);
    core_types::write_json_bool_field(object, "compatible", update.compatible);
    core_types::write_json_u64_field(object, "sizeBytes", update.size_bytes);
    core_types::write_json_str_field(object, "publishedAt", update.published_at);
    core_types::write_json_str_field(object, "policy", json::name_of(update.policy));
    if (update.update_policy) write_update_policy_field(object, *update.update_policy);
    core_types::write_json_bool_field(object, "codeConsent", update.code_consent);
    object.close();
  });
}

}  // namespace qv::backend
