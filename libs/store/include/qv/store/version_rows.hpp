// Rows of the tables mod_version and version_file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/value.hpp"
#include "qv/store/library_db.hpp"

namespace qv::store {

inline constexpr std::string_view kVersionColumns =
    "id, mod_id, version, manifest_json, package_sha256, staging_path, size, files_count, installed_at, "
    "remote_meta_json";

struct VersionRow {
  std::string id;
  std::int64_t mod_id = 0;
  std::string version;
  std::string manifest_json;
  std::optional<std::string> package_sha256;
  std::filesystem::path staging_path;
  std::uint64_t size = 0;
  std::uint64_t files_count = 0;
  UtcTime installed_at{};
  std::optional<json::JsonValue> remote_meta_json;
};

struct VersionFileRow {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> hash;
};

StoreResult<std::optional<VersionRow>> load_version_row(Connection& conn, const std::string& id);
// A mod's versions, most recently installed first, then by id.
StoreResult<std::vector<VersionRow>> load_mod_version_rows(Connection& conn, std::int64_t mod_id);
// Every version of an install's mods, with one statement, most recently installed first, then by id.
StoreResult<std::vector<VersionRow>> load_install_version_rows(Connection& conn, const std::string& install_id);
// The same rows in no set order, for readers that look them up by id.
StoreResult<std::vector<VersionRow>> scan_install_version_rows(Connection& conn, const std::string& install_id);
StoreResult<std::vector<VersionFileRow>> load_version_file_rows(Connection& conn, const std::string& version_id);
// The files of the versions `wanted` names, read with one statement over the whole table: by
// version id, each version's files in the order load_version_file_rows gives them (the rows of
// `version_ids[i]` run from `starts[i]` to the next start, or to the end). The rows of the other
// versions are passed over unread.
struct VersionFileRuns {
  std::vector<std::string> version_ids;
  std::vector<std::size_t> starts;
  std::vector<VersionFileRow> rows;
};
StoreResult<VersionFileRuns> load_version_file_runs(Connection& conn,
                                                    const std::function<bool(std::string_view version_id)>& wanted);
StoreResult<std::vector<std::string>> load_version_profile_ids(Connection& conn, const std::string& version_id);

// Writes the row and exactly these files, inside the step savepoint.
StoreResult<void> insert_version_row(Connection& conn, const VersionRow& row, const std::vector<VersionFileRow>& files);
StoreResult<void> update_version_row(Connection& conn, const VersionRow& row, const std::vector<VersionFileRow>& files);
StoreResult<void> update_remote_meta_row(Connection& conn, const std::string& id,
                                         const std::optional<json::JsonValue>& remote_meta);
// Refused with `Constraint` while profile entries use the version; tells whether a row went.
StoreResult<bool> delete_version_row(Connection& conn, const std::string& id);

}  // namespace qv::store
