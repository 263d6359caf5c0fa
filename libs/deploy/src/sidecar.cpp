#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>

#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {
namespace {

core_types::CoreError io_core_error(const Path& p, const IoError& e) {
  int code = e.code != 0 ? e.code : (e.kind == IoKind::NotFound ? ENOENT : e.kind == IoKind::PermissionDenied ? EACCES : EIO);
  return core_types::CoreError::from_io_at_path(path_text(p), std::error_code(code, std::generic_category()));
}

// The last core.json read, by its file's identity: one deploy job reads it several times, and a
// new one is always a new file (written beside and renamed over), so an unchanged identity is an
// unchanged content.
struct SidecarMemo {
  std::mutex mutex;
  std::string path;
  FileMeta meta;
  std::shared_ptr<const Sidecar> sidecar;
};

SidecarMemo& sidecar_memo() {
  static SidecarMemo memo;
  return memo;
}

bool same_identity(const FileMeta& a, const FileMeta& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns && a.is_regular();
}

std::shared_ptr<const Sidecar> no_sidecar() {
  static const auto none = std::make_shared<const Sidecar>();
  return none;
}

}  // namespace

std::shared_ptr<const Sidecar> shared_sidecar(Fs& fs, const Path& staging_root) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto before = fs.stat(file);
  if (!before) return no_sidecar();
  SidecarMemo& memo = sidecar_memo();
  {
    std::lock_guard lock(memo.mutex);
    if (memo.path == file.native() && memo.sidecar && same_identity(memo.meta, *before)) return memo.sidecar;
  }
  auto bytes = fs.read_file(file);
  if (!bytes) return no_sidecar();
  auto s = decode_sidecar(*bytes);
  if (!s) {
    platform::log_warn("qv_deploy::port", "core.json is unreadable; using defaults", {{"error", s.error()}});
    return no_sidecar();
  }
  auto read = std::make_shared<const Sidecar>(std::move(*s));
  // Kept only when the file read is still the one looked at before.
  if (auto after = fs.stat(file); after && same_identity(*before, *after)) {
    std::lock_guard lock(memo.mutex);
    memo.path = file.native();
    memo.meta = *after;
    memo.sidecar = read;
  }
  return read;
}

Sidecar load_sidecar(Fs& fs, const Path& staging_root) { return *shared_sidecar(fs, staging_root); }

void remember_sidecar(Fs& fs, const Path& staging_root, std::shared_ptr<const Sidecar> sidecar) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto m = fs.stat(file);
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  if (!m || !m->is_regular()) {
    memo.sidecar.reset();
    return;
  }
  memo.path = file.native();
  memo.meta = *m;
  memo.sidecar = std::move(sidecar);
}

core_types::CoreResult<std::string> save_sidecar_over(Fs& fs, const Path& staging_root, const Sidecar& sidecar,
                                                      std::string_view earlier) {
  Path folder = journal_dir_of(staging_root);
  Path file = folder / "core.json";
  if (auto r = make_dirs(fs, folder); !r) return std::unexpected(io_core_error(folder, r.error()));
  Path temp = file;
  temp.replace_extension("json.tmp");
  auto bytes = earlier.empty() ? encode_sidecar(sidecar) : encode_sidecar_over(sidecar, earlier);
  if (!bytes) return std::unexpected(core_types::CoreError::internal(bytes.error()));
  // Flushed like the journals, so that a crash never leaves a core.json that lost its content.
  if (auto w = fs.write_file(temp, *bytes, true); !w) return std::unexpected(io_core_error(temp, w.error()));
  if (auto r = fs.rename(temp, file); !r) return std::unexpected(io_core_error(file, r.error()));
  if (auto s = fs.fsync_dir(folder); !s) return std::unexpected(io_core_error(folder, s.error()));
  return std::move(*bytes);
}

core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar) {
  auto saved = save_sidecar_over(fs, staging_root, sidecar, {});
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal) {
  if (sidecar.sources.empty()) return;
  // The kept keys are written into one text and sorted as views of it (a journal's files mostly
  // come in the order of their sources already); the sources, kept in key order, are then walked
  // beside them.
  std::string text;
  std::vector<std::size_t> ends;
  ends.reserve(journal.files.size());
  for (const auto& [k, f] : journal.files) {
    append_path_key(text, f.source.native());
    ends.push_back(text.size());
  }
  std::vector<std::string_view> keep;
  keep.reserve(ends.size());
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    keep.push_back(std::string_view(text).substr(start, end - start));
    start = end;
  }
  if (!std::is_sorted(keep.begin(), keep.end())) std::sort(keep.begin(), keep.end());
  auto kept = keep.begin();
  for (auto it = sidecar.sources.begin(); it != sidecar.sources.end();) {
    const std::string_view key = it->first;
    while (kept != keep.end() && *kept < key) ++kept;
    if (kept != keep.end() && *kept == key) ++it;
    else it = sidecar.sources.erase(it);
  }
}

bool record_staged_sources(Sidecar& sidecar, const core_types::CorePlan& plan, const std::map<std::string, Path>& roots) {
  bool changed = false;
  std::string joined, key;  // reused from file to file
  for (const auto& [target, file] : plan.files) {
    const auto* pkg = std::get_if<core_types::PlanPackageOrigin>(&file.origin);
    if (!pkg) continue;
    key.clear();
    if (join_relative_text(joined, pkg->staging_folder.path(), pkg->path)) append_path_key(key, joined);
    else key = path_key(join_relative_path(pkg->staging_folder.path(), pkg->path));
    // The files of one version mostly come in key order: each usually goes in last.
    auto at = sidecar.sources.end();
    if (!sidecar.sources.empty() && !(std::prev(at)->first < key)) at = sidecar.sources.lower_bound(key);
    if (at != sidecar.sources.end() && at->first == key) {
      if (at->second.staging_path.native() == pkg->staging_folder.native() && at->second.path == pkg->path) continue;
      at->second = StagedRef{pkg->staging_folder.path(), pkg->path};
    } else {
      sidecar.sources.emplace_hint(at, key, StagedRef{pkg->staging_folder.path(), pkg->path});
    }
    changed = true;
  }
  for (const auto& [name, folder] : roots) {
    auto [at, added] = sidecar.roots.try_emplace(name, folder);
    if (!added && at->second.native() == folder.native()) continue;
    if (!added) at->second = folder;
    changed = true;
  }
  return changed;
}

}  // namespace qv::deploy
