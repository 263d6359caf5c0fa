#include "records.hpp"

#include <fmt/format.h>

#include "qv/manifest/versions/game_build.hpp"
#include "qv/store/install_rows.hpp"

namespace qv::store {

namespace {

std::optional<manifest::BuildVersion> read_build(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto build = manifest::parse_build_version(*text);
  if (!build) return std::nullopt;
  return *build;
}

std::optional<core_types::Digest> read_digest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto digest = core_types::parse_sha256_hex(*text);
  if (!digest) return std::nullopt;
  return *digest;
}

core_types::StoredInstall install_from_row(const InstallRow& row, const std::map<std::string, LaunchFields>& launch) {
  core_types::StoredInstall out;
  out.id = row.id;
  out.store = row.store;
  out.root = row.root;
  out.staging_root = row.staging_root;
  out.build_status = row.build_status;
  out.is_active = row.is_active;
  out.added_at = row.added_at;
  out.build_version = read_build(row.build_version);
  out.last_seen_build = read_build(row.last_seen_build);
  out.exe_hash = read_digest(row.exe_hash);
  std::optional<std::string> preference;
  if (auto it = launch.find(row.id); it != launch.end()) {
    out.documents_dir = it->second.documents_dir;
    preference = it->second.method_preference;
    out.launch = it->second.launch;
  }
  out.method_preference = deploy_preference_from_columns(preference, row.deploy_method);
  return out;
}

}  // namespace

CoreResult<std::vector<core_types::StoredInstall>> query_installs(Connection& conn) {
  auto launch = to_core(load_launch_fields(conn));
  if (!launch) return std::unexpected(launch.error());
  auto rows = to_core(query_install_rows(conn));
  if (!rows) return std::unexpected(rows.error());
  std::vector<core_types::StoredInstall> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(install_from_row(row, *launch));
  return out;
}

CoreResult<std::optional<core_types::StoredInstall>> load_install(Connection& conn, const std::string& id) {
  auto launch = to_core(load_launch_fields(conn));
  if (!launch) return std::unexpected(launch.error());
  auto row = to_core(load_install_row(conn, id));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<core_types::StoredInstall>{};
  return std::optional<core_types::StoredInstall>(install_from_row(**row, *launch));
}

CoreResult<void> store_install(Connection& conn, const core_types::StoredInstall& install) {
  auto existing = to_core(load_install_row(conn, install.id));
  if (!existing) return std::unexpected(existing.error());
  const InstallRow* old = *existing ? &**existing : nullptr;

  auto build_text = [](const std::optional<manifest::BuildVersion>& b) -> std::optional<std::string> {
    if (!b) return std::nullopt;
    return b->to_string();
  };

  InstallRow row;
  row.id = install.id;
  row.store = install.store;
  row.root = install.root;
  row.staging_root = install.staging_root;
  row.build_status = install.build_status;
  row.is_active = install.is_active;
  row.added_at = install.added_at;
  row.deploy_method = deploy_method_for(install.method_preference);
  // What the record does not carry is written as NULL, a stored text this program could not read
  // included: the record is the install as it stands.
  row.build_version = build_text(install.build_version);
  row.last_seen_build = build_text(install.last_seen_build);
  if (install.exe_hash) row.exe_hash = core_types::sha256_to_hex(*install.exe_hash);
  row.gsd_revision = old ? old->gsd_revision : std::nullopt;
  row.updated_at = precise_utc_now();

  auto written = to_core(old ? update_install_row(conn, row) : insert_install_row(conn, row));
  if (!written) return written;

  std::optional<std::string> launch_json;
  if (install.launch) {
    auto text = manifest::write_launch_binding(*install.launch);
    if (!text) return std::unexpected(core_error_from_json(text.error()));
    launch_json = std::move(*text);
  }
  return to_core(update_launch_columns(conn, install.id, install.documents_dir, to_text(install.method_preference),
                                       launch_json));
}

}  // namespace qv::store
