#include "../log_targets.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <fmt/format.h>
#include <unordered_map>

#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/thread_heap.hpp"
#include "records.hpp"

namespace qv::store {

namespace {

// The remote metadata of a version; an unreadable one counts as none, its error kept in `unreadable`.
std::optional<core_types::RemoteMeta> remote_meta_of(const std::optional<json::JsonValue>& value, std::optional<std::string>& unreadable) {
  if (!value) return std::nullopt;
  // The row stays its caller's; the reader takes a copy of the column's value.
  auto meta = manifest::RemoteMeta::from_json_value(json::JsonValue(*value));
  if (!meta) {
    unreadable = std::move(meta.error());
    return std::nullopt;
  }
  return std::move(*meta);
}

// Room made on the reading threads' heaps ahead of the install's versions, by mod (the rows read
// on the calling thread, the versions decoded on each thread), and at most. Grown a page at a
// time as they filled, the heaps took about 18,500 mprotect calls in the first mods list after a
// start at 10,000 mods (24-35% of its samples, the other threads' page faults waiting on each);
// with the room made ahead, 1,700-2,700 calls.
constexpr std::size_t kRowsHeapPerMod = 4 * 1024;
constexpr std::size_t kDecodedHeapPerMod = 4 * 1024;
constexpr std::size_t kMostHeap = 48u << 20;

void sort_in_version_order(std::vector<core_types::StoredVersion>& versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const core_types::StoredVersion& a, const core_types::StoredVersion& b) { return a.version < b.version; });
}

CoreResult<std::vector<core_types::StoredVersion>> versions_of(const std::vector<VersionRow>& rows, const ModRow& mod) {
  std::vector<core_types::StoredVersion> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto version = version_from_row(row, mod);
    if (!version) return std::unexpected(version.error());
    out.push_back(std::move(*version));
  }
  sort_in_version_order(out);
  return out;
}

}  // namespace

CoreResult<json::JsonValue> remote_meta_to_json(const core_types::RemoteMeta& meta) {
  // Reading the writer's text back gives the generic value with sorted keys; it fails only for a
  // text of the metadata that is not UTF-8.
  auto value = json::parse(manifest::write_remote_meta(meta));
  if (!value) return std::unexpected(core_error_from_json(value.error().to_string()));
  return std::move(*value);
}

void log_unreadable_remote_meta(const std::string& version_id, const std::string& error) {
  qv::platform::log_warn(kTargetCoreRepo, "ignoring unreadable remote metadata", {{"version", version_id}, {"error", error}});
}

CoreResult<core_types::StoredVersion> version_from_row(const VersionRow& row, const ModRow& mod) {
  std::optional<std::string> unreadable;
  auto out = version_from_row(row, mod, unreadable);
  if (unreadable) log_unreadable_remote_meta(row.id, *unreadable);
  return out;
}

CoreResult<core_types::StoredVersion> version_from_row(const VersionRow& row, const ModRow& mod,
                                                       std::optional<std::string>& unreadable_meta) {
  core_types::StoredVersion out;
  auto manifest = manifest::deserialize_manifest(row.manifest_json);
  if (!manifest) return std::unexpected(invalid_stored_value("manifest", manifest.error()));
  out.manifest = std::move(*manifest);
  out.remote_meta = remote_meta_of(row.remote_meta_json, unreadable_meta);
  out.install_id = mod.install_id;
  auto ref = manifest::RefParts::from_text(mod.reference_text());
  if (!ref) return std::unexpected(invalid_stored_value("mod id", ref.error().to_string()));
  out.mod_ref = std::move(*ref);
  auto version = platform::Version::parse(row.version);
  if (!version) return std::unexpected(invalid_stored_value("version", version.error().message()));
  out.version = std::move(*version);
  if (row.package_sha256) {
    if (auto digest = core_types::parse_sha256_hex(*row.package_sha256)) out.package_sha256 = *digest;
  }
  out.id = row.id;
  out.staging_path = row.staging_path;
  out.size = row.size;
  out.files_count = row.files_count;
  out.installed_at = row.installed_at;
  return out;
}

CoreResult<std::optional<std::pair<VersionRow, ModRow>>> find_install_version(Connection& conn,
                                                                              const std::string& install_id,
                                                                              const std::string& version_id) {
  using Found = std::optional<std::pair<VersionRow, ModRow>>;
  auto row = to_core(load_version_row(conn, version_id));
  if (!row) return std::unexpected(row.error());
  if (!*row) return Found{};
  auto mod = to_core(load_mod_row(conn, (*row)->mod_id));
  if (!mod) return std::unexpected(mod.error());
  if (!*mod) return std::unexpected(invalid_stored_value("version", fmt::format("{} has no mod", version_id)));
  if ((*mod)->install_id != install_id) return Found{};
  return Found(std::pair(std::move(**row), std::move(**mod)));
}

CoreResult<std::vector<core_types::StoredVersion>> query_mod_versions(Connection& conn, const std::string& install_id,
                                                                const manifest::RefParts& ref) {
  auto mod = to_core(find_mod_row(conn, install_id, ref.owner, ref.slug));
  if (!mod) return std::unexpected(mod.error());
  if (!*mod) return std::vector<core_types::StoredVersion>{};
  auto rows = to_core(load_mod_version_rows(conn, (*mod)->id));
  if (!rows) return std::unexpected(rows.error());
  return versions_of(*rows, **mod);
}

CoreResult<std::vector<std::shared_ptr<const core_types::StoredVersion>>> query_install_versions(
    Connection& conn, const std::string& install_id, std::optional<std::vector<ModRow>> mod_rows,
    bool* any_unreadable_meta) {
  using Shared = std::shared_ptr<const core_types::StoredVersion>;
  auto mods = mod_rows ? CoreResult<std::vector<ModRow>>(std::move(*mod_rows)) : to_core(query_install_mod_rows(conn, install_id));
  if (!mods) return std::unexpected(mods.error());
  sort_by_reference(*mods, [](const ModRow& m) { return m.reference_text(); });
  std::unordered_map<std::int64_t, std::size_t> position;
  for (std::size_t i = 0; i < mods->size(); ++i) position.emplace((*mods)[i].id, i);
  std::vector<std::vector<VersionRow>> groups(mods->size());
  platform::grow_thread_heap(std::min(mods->size() * kRowsHeapPerMod, kMostHeap));
  auto rows = to_core(load_install_version_rows(conn, install_id));
  if (!rows) return std::unexpected(rows.error());
  for (auto& row : *rows) {
    if (auto it = position.find(row.mod_id); it != position.end()) groups[it->second].push_back(std::move(row));
  }
  // The rows are decoded side by side, mod by mod (one after another, the 10,000 versions took 43
  // of the 357 ms of the first mods list after a start), then taken in their order: each warning
  // is logged, and the first row that does not convert answers, as decoding them in turn would.
  // Each version is shared where it is decoded: moved into its mod's list and then into the
  // shared record on the calling thread, one after another, the 10,000 versions took 50-64 ms of
  // the first mods list after a start (with the release of what they were moved from), 13-25 ms so.
  struct Decoded {
    std::optional<core_types::CoreError> failure;
    Shared version;
    std::optional<std::string> unreadable_meta;
  };
  std::vector<std::vector<Decoded>> decoded(mods->size());
  std::vector<std::exception_ptr> failures(mods->size());
  const std::size_t decoded_heap = std::min(mods->size() * kDecodedHeapPerMod / platform::side_by_side_threads(), kMostHeap);
  platform::for_each_side_by_side(mods->size(), 64, [&](std::size_t i) {
    try {
      platform::grow_thread_heap(decoded_heap);
      decoded[i].resize(groups[i].size());
      for (std::size_t r = 0; r < groups[i].size(); ++r) {
        Decoded& d = decoded[i][r];
        auto version = version_from_row(groups[i][r], (*mods)[i], d.unreadable_meta);
        if (version) {
          d.version = std::make_shared<const core_types::StoredVersion>(std::move(*version));
        } else {
          d.failure = std::move(version.error());
        }
      }
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  std::vector<Shared> out;
  out.reserve(rows->size());
  std::vector<Shared> versions;
  for (std::size_t i = 0; i < mods->size(); ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    versions.clear();
    for (std::size_t r = 0; r < decoded[i].size(); ++r) {
      Decoded& d = decoded[i][r];
      if (d.unreadable_meta) {
        log_unreadable_remote_meta(groups[i][r].id, *d.unreadable_meta);
        if (any_unreadable_meta) *any_unreadable_meta = true;
      }
      if (d.failure) return std::unexpected(std::move(*d.failure));
      versions.push_back(std::move(d.version));
    }
    std::stable_sort(versions.begin(), versions.end(), [](const Shared& a, const Shared& b) { return a->version < b->version; });
    for (auto& v : versions) out.push_back(std::move(v));
  }
  return out;
}

CoreResult<void> store_version(Connection& conn, const core_types::StoredVersion& version,
                               const std::vector<core_types::StoredVersionFile>& files) {
  auto mod = require_install_mod(conn, version.install_id, version.mod_ref);
  if (!mod) return std::unexpected(mod.error());

  VersionRow row;
  row.id = version.id;
  row.mod_id = mod->id;
  row.version = version.version.to_string();
  row.manifest_json = manifest::write_manifest_json(version.manifest);
  if (version.package_sha256) row.package_sha256 = core_types::sha256_to_hex(*version.package_sha256);
  row.staging_path = version.staging_path;
  row.size = version.size;
  row.files_count = version.files_count;
  row.installed_at = version.installed_at;
  if (version.remote_meta) {
    auto meta = remote_meta_to_json(*version.remote_meta);
    if (!meta) return std::unexpected(meta.error());
    row.remote_meta_json = std::move(*meta);
  }

  std::vector<VersionFileRow> file_rows;
  file_rows.reserve(files.size());
  for (const auto& f : files) {
    std::optional<std::string> hash;
    if (f.hash) hash = core_types::sha256_to_hex(*f.hash);
    file_rows.push_back({f.path, f.size, std::move(hash)});
  }

  // The row already there decides: none is an insert, one of this mod is rewritten in place, one
  // of another mod keeps its id.
  auto existing = to_core(load_version_row(conn, version.id));
  if (!existing) return std::unexpected(existing.error());
  if (!*existing) return to_core(insert_version_row(conn, row, file_rows));
  if ((*existing)->mod_id != mod->id) {
    return std::unexpected(core_types::CoreError::conflict(fmt::format("version {} belongs to another mod", version.id)));
  }
  return to_core(update_version_row(conn, row, file_rows));
}

CoreResult<core_types::StoredVersionFile> version_file_from_row(VersionFileRow&& row) {
  if (auto checked = manifest::check_relative_path(row.path); !checked) {
    return std::unexpected(invalid_stored_value("file path", checked.error().to_string()));
  }
  core_types::StoredVersionFile file{std::move(row.path), row.size, std::nullopt};
  if (row.hash) {
    auto digest = core_types::parse_sha256_hex(*row.hash);
    if (!digest) return std::unexpected(digest.error());
    file.hash = *digest;
  }
  return file;
}

CoreResult<std::vector<core_types::StoredVersionFile>> query_version_files(Connection& conn, const std::string& install_id,
                                                                     const std::string& version_id) {
  auto found = find_install_version(conn, install_id, version_id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::vector<core_types::StoredVersionFile>{};
  auto rows = to_core(load_version_file_rows(conn, version_id));
  if (!rows) return std::unexpected(rows.error());
  std::vector<core_types::StoredVersionFile> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    auto file = version_file_from_row(std::move(row));
    if (!file) return std::unexpected(std::move(file.error()));
    out.push_back(std::move(*file));
  }
  return out;
}

}  // namespace qv::store
