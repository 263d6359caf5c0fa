#include "qv/store/schema.hpp"

#include <array>

namespace qv::store {

namespace {

constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE game_install (
  id TEXT PRIMARY KEY,
  store TEXT NOT NULL,
  root TEXT NOT NULL,
  staging_root TEXT NOT NULL,
  build_version TEXT,
  build_status TEXT NOT NULL DEFAULT 'unknown',
  exe_hash TEXT,
  deploy_method TEXT NOT NULL DEFAULT 'hardlink',
  last_seen_build TEXT,
  gsd_revision INTEGER,
  is_active INTEGER NOT NULL DEFAULT 0,
  added_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX game_install_root ON game_install(root COLLATE NOCASE);
CREATE UNIQUE INDEX game_install_one_active ON game_install(is_active) WHERE is_active = 1;

CREATE TABLE mod (
  id INTEGER PRIMARY KEY,
  install_id TEXT NOT NULL REFERENCES game_install(id) ON DELETE CASCADE,
  owner TEXT NOT NULL,
  slug TEXT NOT NULL,
  source TEXT NOT NULL,
  name TEXT NOT NULL,
  categories TEXT NOT NULL DEFAULT '[]',
  update_policy TEXT NOT NULL DEFAULT 'notify',
  pinned_version TEXT,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (install_id, owner, slug)
);

CREATE TABLE mod_version (
  id TEXT PRIMARY KEY,
  mod_id INTEGER NOT NULL REFERENCES mod(id) ON DELETE CASCADE,
  version TEXT NOT NULL,
  manifest_json TEXT NOT NULL,
  package_sha256 TEXT,
  staging_path TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  files_count INTEGER NOT NULL DEFAULT 0,
  installed_at TEXT NOT NULL,
  remote_meta_json TEXT,
  UNIQUE (mod_id, version)
);
CREATE INDEX mod_version_mod ON mod_version(mod_id);

CREATE TABLE version_file (
  version_id TEXT NOT NULL REFERENCES mod_version(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT,
  PRIMARY KEY (version_id, path)
) WITHOUT ROWID;

CREATE TABLE profile (
  id TEXT PRIMARY KEY,
  install_id TEXT NOT NULL REFERENCES game_install(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  is_active INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX profile_install ON profile(install_id);
CREATE UNIQUE INDEX profile_one_active ON profile(install_id) WHERE is_active = 1;

CREATE TABLE profile_entry (
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  mod_id INTEGER NOT NULL REFERENCES mod(id) ON DELETE CASCADE,
  version_id TEXT NOT NULL REFERENCES mod_version(id),
  enabled INTEGER NOT NULL,
  locked INTEGER NOT NULL DEFAULT 0,
  options_json TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY (profile_id, mod_id)
);
CREATE INDEX profile_entry_position ON profile_entry(profile_id, position);

CREATE TABLE download (
  id TEXT PRIMARY KEY,
  version_ref TEXT NOT NULL,
  version_id TEXT,
  name TEXT NOT NULL DEFAULT '',
  thumbnail_url TEXT,
  url TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  blake3 TEXT,
  size INTEGER NOT NULL,
  received INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL,
  error TEXT,
  path TEXT,
  expires_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE upload (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL,
  package_path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  part_size INTEGER NOT NULL,
  sent_bytes INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL,
  error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE setting (
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL
);

CREATE TABLE kv_cache (
  key TEXT PRIMARY KEY,
  etag TEXT,
  value TEXT NOT NULL,
  fetched_at TEXT NOT NULL,
  expires_at TEXT
);
)sql";

constexpr std::string_view kVersion2 =
    "ALTER TABLE game_install ADD COLUMN documents_dir TEXT;\n"
    "ALTER TABLE game_install ADD COLUMN method_preference TEXT;";

constexpr std::string_view kVersion3 = "ALTER TABLE game_install ADD COLUMN launch_json TEXT;";

constexpr std::string_view kVersion4 =
    "ALTER TABLE upload ADD COLUMN role TEXT NOT NULL DEFAULT 'primary' CHECK (role IN ('primary', 'optional'));";

// Game folders are told apart as the file system tells them apart: letter case counts on Linux, so
// two installs whose roots differ only in case are two installs.
constexpr std::string_view kVersion5 =
    "DROP INDEX game_install_root;\n"
    "CREATE UNIQUE INDEX game_install_root ON game_install(root);";

constexpr std::array<SchemaMigration, 5> kMigrations{{
    {1, kVersion1},
    {2, kVersion2},
    {3, kVersion3},
    {4, kVersion4},
    {5, kVersion5},
}};

}  // namespace

const std::span<const SchemaMigration> MIGRATIONS{kMigrations};

}  // namespace qv::store
