#include <fmt/format.h>

#include "qv/manifest/vocabulary.hpp"
#include "records.hpp"

namespace qv::store {

CoreResult<core_types::StoredMod> mod_from_row(const ModRow& row) {
  core_types::StoredMod out;
  if (row.pinned_version) {
    auto pinned = platform::Version::parse(*row.pinned_version);
    if (!pinned) return std::unexpected(invalid_stored_value("pinned version", pinned.error().message()));
    out.pinned_version = std::move(*pinned);
  }
  auto ref = manifest::RefParts::from_text(row.reference_text());
  if (!ref) return std::unexpected(invalid_stored_value("mod id", ref.error().to_string()));
  out.mod_ref = std::move(*ref);
  for (const auto& name : row.categories) {
    if (auto category = manifest::parse_category(name)) out.categories.push_back(*category);
  }
  out.install_id = row.install_id;
  out.name = row.name;
  out.source = row.source;
  out.update_policy = row.update_policy;
  out.notes = row.notes;
  return out;
}

CoreResult<std::vector<core_types::StoredMod>> mods_from_rows(const std::vector<ModRow>& rows) {
  std::vector<core_types::StoredMod> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto mod = mod_from_row(row);
    if (!mod) return std::unexpected(mod.error());
    out.push_back(std::move(*mod));
  }
  sort_by_reference(out, [](const core_types::StoredMod& m) { return m.mod_ref.owner + "/" + m.mod_ref.slug; });
  return out;
}

CoreResult<std::vector<core_types::StoredMod>> list_install_mods(Connection& conn, const std::string& install_id,
                                                                 std::optional<std::vector<ModRow>>* rows_read) {
  auto rows = to_core(query_install_mod_rows(conn, install_id));
  if (!rows) return std::unexpected(rows.error());
  auto mods = mods_from_rows(*rows);
  if (rows_read) *rows_read = std::move(*rows);
  return mods;
}

CoreResult<ModRow> require_install_mod(Connection& conn, const std::string& install_id, const manifest::RefParts& ref) {
  auto row = to_core(find_mod_row(conn, install_id, ref.owner, ref.slug));
  if (!row) return std::unexpected(row.error());
  if (!*row) {
    return std::unexpected(core_types::CoreError::not_found("mod", fmt::format("{}/{} in {}", ref.owner, ref.slug, install_id)));
  }
  return std::move(**row);
}

CoreResult<void> store_mod(Connection& conn, const core_types::StoredMod& mod) {
  UtcTime now = precise_utc_now();
  std::vector<std::string> names;
  for (auto c : mod.categories) names.emplace_back(manifest::name_of(c));
  auto row = to_core(upsert_mod_row(conn, mod.install_id, mod.mod_ref.owner, mod.mod_ref.slug, mod.source, mod.name,
                                    names, now));
  if (!row) return std::unexpected(row.error());
  if (mod.update_policy == core_types::UpdatePolicy::Pinned && !mod.pinned_version) {
    return std::unexpected(core_types::CoreError::validation("A pinned mod needs a pinned version."));
  }
  std::optional<std::string> pinned;
  if (mod.pinned_version) pinned = mod.pinned_version->to_string();
  if (auto r = to_core(update_mod_policy(conn, row->id, mod.update_policy, pinned, now)); !r) return r;
  return to_core(update_mod_notes(conn, row->id, mod.notes, now));
}

}  // namespace qv::store
