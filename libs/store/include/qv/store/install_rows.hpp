// Rows of the table game_install.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/writers/stored_records.hpp"
#include "qv/store/core_enums.hpp"
#include "qv/store/library_db.hpp"

namespace qv::store {

inline constexpr std::string_view INSTALL_COLUMNS =
    "id, store, root, staging_root, build_version, build_status, exe_hash, deploy_method, last_seen_build, "
    "gsd_revision, is_active, added_at, updated_at";

struct InstallRow {
  std::string id;
  core_types::InstallStore store = core_types::InstallStore::Manual;
  std::filesystem::path root;
  std::filesystem::path staging_root;
  std::optional<std::string> build_version;
  core_types::BuildStatus build_status = core_types::BuildStatus::Unknown;
  std::optional<std::string> exe_hash;
  core_types::DeployMethod deploy_method = core_types::DeployMethod::Hardlink;
  std::optional<std::string> last_seen_build;
  std::optional<std::int64_t> gsd_revision;
  bool is_active = false;
  UtcTime added_at{};
  UtcTime updated_at{};
};

// The launch columns of one row: method_preference not yet interpreted, launch_json already read
// (none when NULL or unreadable).
struct LaunchFields {
  std::optional<std::filesystem::path> documents_dir;
  std::optional<std::string> method_preference;
  std::optional<manifest::LaunchBinding> launch;
};

// Every row's launch columns, by id. An unreadable launch_json is logged as a warning (at every
// read, for every such row) and read as no binding.
StoreResult<std::map<std::string, LaunchFields>> load_launch_fields(Connection& conn);
StoreResult<std::optional<InstallRow>> load_install_row(Connection& conn, const std::string& id);
// Every row, ordered by the time added (as a time, not as text), then by id.
StoreResult<std::vector<InstallRow>> query_install_rows(Connection& conn);
// Insert or update inside the step savepoint; an active row first clears the others' flags.
StoreResult<void> insert_install_row(Connection& conn, const InstallRow& row);
StoreResult<void> update_install_row(Connection& conn, const InstallRow& row);
StoreResult<void> update_launch_columns(Connection& conn, const std::string& id,
                                        const std::optional<std::filesystem::path>& documents_dir,
                                        std::string_view method_preference,
                                        const std::optional<std::string>& launch_json);
StoreResult<void> delete_install_row(Connection& conn, const std::string& id);

}  // namespace qv::store
