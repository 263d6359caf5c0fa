#include "qv/deploy/backups.hpp"

#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/paths.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::deploy {

Path backup_path_for(const Path& staging_root, const std::string& deploy_id, const DeployOp& op) {
  std::string root = "unknown", rel = "unknown";
  if (op.new_file) {
    root = op.new_file->root;
    rel = op.new_file->rel;
  } else if (op.prev) {
    root = op.prev->root;
    rel = op.prev->rel;
  }
  Path out = staging_root / "backups" / deploy_id / root;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = rel.find('/', i);
    out /= rel.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

DeployResult<void> validate_original_backup(Fs& fs, const Path& staging_root, const Path& backup, const Path& target,
                                            const Path& prev_source) {
  const char* ctx = "validate original backup before removal";
  auto refuse = [&](const char* text) {
    return std::unexpected(DeployError::io(backup, ctx, IoError::from_kind(IoKind::Other, text)));
  };
  Path folder = staging_root / "backups";
  if (!path_starts_with(backup, folder) || has_parent_component(backup))
    return refuse("original backup is outside this install's backup folder");
  auto meta = fs.lstat(backup);
  if (!meta) return std::unexpected(DeployError::io(backup, ctx, meta.error()));
  if (meta->is_dir() || meta->is_link()) return refuse("original backup is not a regular file");
  auto real_backup = fs.canonical(backup);
  if (!real_backup) return std::unexpected(DeployError::io(backup, ctx, real_backup.error()));
  auto real_folder = fs.canonical(folder);
  if (!real_folder) return std::unexpected(DeployError::io(backup, ctx, real_folder.error()));
  if (!path_starts_with(*real_backup, *real_folder))
    return refuse("original backup resolves outside this install's backup folder");
  for (const Path& other : {target, prev_source}) {
    auto m = fs.stat(other);
    if (!m) {
      if (is_not_found(m.error())) continue;
      return std::unexpected(DeployError::io(backup, ctx, m.error()));
    }
    if (m->dev == meta->dev && m->ino == meta->ino) return refuse("original backup aliases the deployed or staged file");
  }
  if (auto r = fs.check_readable(backup); !r) return std::unexpected(DeployError::io(backup, ctx, r.error()));
  return {};
}

Path generated_registry_path(const Digest& digest, const Path& staging_root) {
  return staging_root / "generated" / core_types::digest_hex(digest) / "native-plugins.json";
}

DeployResult<void> check_generated_file(Fs& fs, const Path& staging_root, const DesiredFile& f) {
  if (!f.generated) return {};
  std::string_view bytes(reinterpret_cast<const char*>(f.generated->bytes.data()), f.generated->bytes.size());
  Path expected = generated_registry_path(platform::sha256(bytes), staging_root);
  if (!f.ownership_is_valid() || !same_path(f.source, expected))
    return std::unexpected(DeployError::invalid_target("invalid generated registry ownership, digest or destination"));
  std::optional<Path> p = expected;
  while (p && !same_path(*p, staging_root)) {
    if (auto m = fs.lstat(*p); m && m->is_link()) return std::unexpected(DeployError::outside_roots(*p));
    p = parent_of(*p);
  }
  return {};
}

DeployResult<void> materialise_generated_file(Fs& fs, const Path& staging_root, const DesiredFile& f) {
  if (!f.generated) return {};
  if (auto c = check_generated_file(fs, staging_root, f); !c) return c;
  if (auto h = sha256_file(fs, f.source); h && f.sha256.matches(*h)) return {};
  std::string_view bytes(reinterpret_cast<const char*>(f.generated->bytes.data()), f.generated->bytes.size());
  return write_atomic(fs, f.source, bytes);
}

void remove_unreferenced_generated(Fs& fs, const Path& staging_root, const PendingDeploy& pending,
                                   const Journal& in_force) {
  bool any = false;
  for (const auto& [k, f] : pending.previous.get().files) any |= f.generated.has_value();
  for (const auto& op : pending.ops) any |= op.new_file && op.new_file->generated;
  if (!any) return;
  PathSet referenced;
  for (const auto& [k, f] : in_force.files) referenced.insert(f.source);
  auto visit = [&](const DesiredFile& d) {
    if (!d.generated || referenced.contains(d.source)) return;
    if (!check_generated_file(fs, staging_root, d)) return;
    auto h = sha256_file(fs, d.source);
    if (!h || !d.sha256.matches(*h)) return;
    if (fs.unlink(d.source)) {
      if (auto parent = parent_of(d.source)) (void)fs.rmdir(*parent);
    }
  };
  for (const auto& [k, f] : pending.previous.get().files) visit(f.to_desired());
  for (const auto& op : pending.ops)
    if (op.new_file) visit(*op.new_file);
}

}  // namespace qv::deploy
