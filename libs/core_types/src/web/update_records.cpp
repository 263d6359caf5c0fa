#include "qv/core_types/web/update_records.hpp"

#include <array>

#include "qv/core_types/common/stored_values.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::core_types {
namespace {

namespace update_check {

// The update check's reply.
struct Resp {
  std::vector<UpdateCandidate> updates;
};

}  // namespace update_check

}  // namespace
}  // namespace qv::core_types

template <>
struct qv::json::Vocabulary<qv::core_types::AutoUpdateMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "notify", "off"};
};

template <>
struct qv::json::Record<qv::core_types::ModRequirement> {
  using R = qv::core_types::ModRequirement;
  static constexpr std::string_view name = "ModRequirement";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::mod_ref, json::required, qv::manifest::read_mod_reference),
      json::field("range", &R::range, json::or_default, qv::manifest::read_version_requirement),
  };
};

template <>
struct qv::json::Record<qv::core_types::UpdateCandidate> {
  using R = qv::core_types::UpdateCandidate;
  static constexpr std::string_view name = "UpdateCandidate";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("from", &R::from, json::required, qv::manifest::read_semver_version),
      json::field("to", &R::to, json::required, qv::manifest::read_semver_version),
      json::field("versionId", &R::version_id),
      json::field("changelogExcerpt", &R::changelog_excerpt, json::optional_key),
      json::field("compatible", &R::compatible),
      json::field("requiresDeps", &R::requires_deps, json::or_default),
      json::field("sizeBytes", &R::size_bytes),
      json::field("publishedAt", &R::published_at, json::required, qv::core_types::read_date_time),
  };
};

template <>
struct qv::json::Record<qv::core_types::update_check::Resp> {
  using R = qv::core_types::update_check::Resp;
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{json::field("updates", &R::updates)};
};

template <>
struct qv::json::Record<qv::core_types::AutoUpdateItem> {
  using R = qv::core_types::AutoUpdateItem;
  static constexpr std::string_view name = "AutoUpdateItem";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("name", &R::name),
      json::field("from", &R::from),
      json::field("to", &R::to),
      json::field("reason", &R::reason, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::core_types::AutoUpdateReport> {
  using R = qv::core_types::AutoUpdateReport;
  static constexpr std::string_view name = "AutoUpdateReport";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("installId", &R::install_id),
      json::field("at", &R::at, json::required, qv::core_types::read_date_time),
      json::field("updated", &R::updated),
      json::field("needsConsent", &R::needs_consent),
      json::field("skipped", &R::skipped),
      json::field("available", &R::available),
      json::field("postponed", &R::postponed, json::optional_key),
  };
};

namespace qv::core_types {

std::string update_candidates_key(std::string_view install_id) { return "updates." + std::string(install_id); }

std::string auto_update_checked_at_key(std::string_view install_id) {
  return "autoUpdates.checkedAt." + std::string(install_id);
}

std::string_view auto_update_mode_name(AutoUpdateMode mode) { return json::name_of(mode); }

std::expected<std::vector<UpdateCandidate>, json::Error> update_candidates_from_json_value(const json::JsonValue& value) {
  return json::from_value<std::vector<UpdateCandidate>>(value);
}
std::expected<std::vector<UpdateCandidate>, json::Error> update_check_reply_from_text(std::string_view body) {
  auto reply = json::from_text<update_check::Resp>(body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->updates);
}
std::expected<std::vector<AutoUpdateItem>, json::Error> auto_update_items_from_json_value(const json::JsonValue& value) {
  return json::from_value<std::vector<AutoUpdateItem>>(value);
}
std::expected<AutoUpdateReport, json::Error> auto_update_report_from_json_value(const json::JsonValue& value) {
  return json::from_value<AutoUpdateReport>(value);
}
std::expected<AutoUpdateMode, json::Error> auto_update_mode_from_json_value(const json::JsonValue& value) {
  return json::from_value<AutoUpdateMode>(value);
}


// The values below are built with their members in the records' order; the library's settings
// keep them in key order all the same (a JSON column's rule), and every reader of the stored
// values reads them by key.

json::JsonValue mod_requirement_to_json_value(const ModRequirement& requirement) {
  return json::Object::in_given_order({{"ref", requirement.mod_ref.to_string()}, {"range", requirement.range.text}});
}

json::JsonValue update_candidate_to_json(const UpdateCandidate& candidate) {
  json::Array deps;
  deps.reserve(candidate.requires_deps.size());
  for (const auto& dep : candidate.requires_deps) deps.push_back(mod_requirement_to_json_value(dep));
  std::vector<json::Member> members;
  members.reserve(9);
  members.push_back({"ref", candidate.ref.to_string()});
  members.push_back({"from", candidate.from.to_string()});
  members.push_back({"to", candidate.to.to_string()});
  members.push_back({"versionId", candidate.version_id});
  members.push_back({"changelogExcerpt", candidate.changelog_excerpt ? json::JsonValue(*candidate.changelog_excerpt) : json::JsonValue(nullptr)});
  members.push_back({"compatible", candidate.compatible});
  members.push_back({"requiresDeps", std::move(deps)});
  members.push_back({"sizeBytes", candidate.size_bytes});
  members.push_back({"publishedAt", platform::format_rfc3339_auto(candidate.published_at)});
  return json::Object::in_given_order(std::move(members));
}

json::JsonValue update_candidates_to_json_value(const std::vector<UpdateCandidate>& candidates) {
  json::Array array;
  array.reserve(candidates.size());
  for (const auto& candidate : candidates) array.push_back(update_candidate_to_json(candidate));
  return array;
}

void AutoUpdateItem::to_json_value(std::vector<json::Member>& object, std::string_view key,
                                   const std::vector<AutoUpdateItem>& items) {
  json::Array array;
  array.reserve(items.size());
  for (const auto& item : items) {
    std::vector<json::Member> o;
    o.reserve(5);
    o.push_back({"ref", item.ref.to_string()});
    o.push_back({"name", item.name});
    o.push_back({"from", item.from});
    o.push_back({"to", item.to});
    if (item.reason) o.push_back({"reason", *item.reason});
    array.emplace_back(json::Object::in_given_order(std::move(o)));
  }
  object.push_back({std::string(key), json::JsonValue(std::move(array))});
}

json::JsonValue AutoUpdateReport::to_value() const {
  std::vector<json::Member> o;
  o.reserve(8);
  o.push_back({"id", id});
  o.push_back({"installId", install_id});
  o.push_back({"at", platform::format_rfc3339_auto(at)});
  AutoUpdateItem::to_json_value(o, "updated", updated);
  AutoUpdateItem::to_json_value(o, "needsConsent", needs_consent);
  AutoUpdateItem::to_json_value(o, "skipped", skipped);
  o.push_back({"available", available});
  if (postponed) o.push_back({"postponed", *postponed});
  return json::Object::in_given_order(std::move(o));
}

json::JsonValue auto_update_mode_to_json_value(AutoUpdateMode mode) { return json::JsonValue(auto_update_mode_name(mode)); }

}  // namespace qv::core_types
