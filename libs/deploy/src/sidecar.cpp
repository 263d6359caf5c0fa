#include <system_error>

#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {
namespace {

core::CoreError io_core_error(const Path& p, const IoError& e) {
  int code = e.code != 0 ? e.code : (e.kind == IoKind::NotFound ? ENOENT : e.kind == IoKind::PermissionDenied ? EACCES : EIO);
  return core::CoreError::from_io_at_path(path_text(p), std::error_code(code, std::generic_category()));
}

}  // namespace

Sidecar load_sidecar(Fs& fs, const Path& staging_root) {
  auto bytes = fs.read_file(journal_dir_of(staging_root) / "core.json");
  if (!bytes) return Sidecar{};
  auto s = decode_sidecar(*bytes);
  if (!s) {
    platform::log_warn("qv_deploy::port", "core.json is unreadable; using defaults", {{"error", s.error()}});
    return Sidecar{};
  }
  return *s;
}

core::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar) {
  Path folder = journal_dir_of(staging_root);
  Path file = folder / "core.json";
  if (auto r = make_dirs(fs, folder); !r) return std::unexpected(io_core_error(folder, r.error()));
  Path temp = file;
  temp.replace_extension("json.tmp");
  auto bytes = encode_sidecar(sidecar);
  if (!bytes) return std::unexpected(core::CoreError::internal(bytes.error()));
  // Flushed like the journals, so that a crash never leaves a core.json that lost its content.
  if (auto w = fs.write_file(temp, *bytes, true); !w) return std::unexpected(io_core_error(temp, w.error()));
  if (auto r = fs.rename(temp, file); !r) return std::unexpected(io_core_error(file, r.error()));
  if (auto s = fs.fsync_dir(folder); !s) return std::unexpected(io_core_error(folder, s.error()));
  return {};
}

void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal) {
  std::set<std::string> keep;
  for (const auto& [k, f] : journal.files) keep.insert(path_key(f.source));
  std::erase_if(sidecar.sources, [&](const auto& kv) { return !keep.contains(kv.first); });
}

}  // namespace qv::deploy
