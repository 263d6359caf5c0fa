#include "qv/backend/library_records/revoked_mod.hpp"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "qv/backend/shared/reshape.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

namespace {

constexpr std::array<std::string_view, 3> kSeverityNames{"low", "high", "critical"};

// The row's "severity": one of the three names, exactly.
json::Status read_row_severity(json::Reader& reader, core_types::RevocationSeverity& out) {
  auto index = reader.read_variant(kSeverityNames);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<core_types::RevocationSeverity>(*index);
  return {};
}

json::JsonValue revoked_mod_value(const core::RevokedMod& row) {
  json::Object o;
  core_types::put_json_display_field(o, "ref", row.ref);
  core_types::put_json_str_field(o, "name", row.name);
  core_types::put_json_str_field(o, "version", row.version);
  core_types::put_json_str_field(o, "versionId", row.version_id);
  core_types::put_json_str_field(o, "reason", row.reason);
  core_types::put_json_severity_field(o, row.severity);
  core_types::put_json_str_field(o, "revokedAt", row.revoked_at);
  core_types::put_json_bool_field(o, "enabled", row.enabled);
  if (row.withdrawn_at) core_types::put_json_opt_str_field(o, "withdrawnAt", row.withdrawn_at);
  return json::JsonValue(std::move(o));
}

}  // namespace

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::RevokedMod> {
  using R = qv::backend::RevokedMod;
  static constexpr std::string_view name = "RevokedMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("name", &R::name),
      json::field("version", &R::version),
      json::field("versionId", &R::version_id),
      json::field("reason", &R::reason),
      json::field("severity", &R::severity, json::required, qv::backend::read_row_severity),
      json::field("revokedAt", &R::revoked_at),
      json::field("enabled", &R::enabled),
      json::field("withdrawnAt", &R::withdrawn_at, json::optional_key),
  };
};

namespace qv::backend {

std::expected<std::vector<RevokedMod>, AppError> reshape_revoked_mods(const std::vector<core::RevokedMod>& rows) {
  json::Array values;
  values.reserve(rows.size());
  for (const auto& row : rows) values.push_back(revoked_mod_value(row));
  return reshape<std::vector<RevokedMod>>(json::JsonValue(std::move(values)));
}

void write_revoked_mods_json(const std::vector<RevokedMod>& rows, std::string& out) {
  core_types::ui_json_write_list(rows, out, [](const RevokedMod& row, std::string& text) {
    core_types::JsonTextObject object(text);
    core_types::write_json_str_field(object, "ref", row.ref.to_string());
    core_types::write_json_str_field(object, "name", row.name);
    core_types::write_json_str_field(object, "version", row.version);
    core_types::write_json_str_field(object, "versionId", row.version_id);
    core_types::write_json_str_field(object, "reason", row.reason);
    core_types::write_json_str_field(object, "severity", core_types::revocation_severity_name(row.severity));
    core_types::write_json_str_field(object, "revokedAt", row.revoked_at);
    core_types::write_json_bool_field(object, "enabled", row.enabled);
    if (row.withdrawn_at) {
      core_types::write_json_key(object, "withdrawnAt");
      core_types::write_json_opt_str(object.out(), row.withdrawn_at);
    }
    object.close();
  });
}

}  // namespace qv::backend
