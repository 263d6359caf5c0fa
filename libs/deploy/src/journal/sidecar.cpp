#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "qv/deploy/chunks_side_by_side.hpp"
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
// unchanged content. Its head stays while the file does; its sources may be let go, and are then
// shared only while someone else still holds them. Timed with 100,000 sources (tmpfs, 15 cores):
// the deployed files with their sources take 0.35-0.56 s in a deploy job when every read decodes
// the file, 0.13-0.17 s with the memo.
struct SidecarMemo {
  std::mutex mutex;
  std::string path;
  FileMeta meta;
  std::shared_ptr<const SidecarHead> head;  // none: nothing kept
  std::shared_ptr<const Sidecar> sidecar;   // none once its sources were let go
  std::weak_ptr<const Sidecar> let_go;
};

SidecarMemo& sidecar_memo() {
  static SidecarMemo memo;
  return memo;
}

std::shared_ptr<const Sidecar> no_sidecar() {
  static const auto none = std::make_shared<const Sidecar>();
  return none;
}

std::shared_ptr<const SidecarHead> head_of(const Sidecar& s) {
  auto head = std::make_shared<SidecarHead>();
  head->profile = s.profile;
  head->roots = s.roots;
  head->sources = s.sources.size();
  return head;
}

// The memo's lock held: whether what it keeps is `file` as it is now.
bool keeps(const SidecarMemo& memo, const Path& file, const FileMeta& now) {
  return memo.path == file.native() && memo.head && same_identity(memo.meta, now);
}

// The memo's lock held.
void keep(SidecarMemo& memo, const Path& file, const FileMeta& meta, std::shared_ptr<const Sidecar> sidecar) {
  memo.path = file.native();
  memo.meta = meta;
  memo.head = head_of(*sidecar);
  memo.sidecar = std::move(sidecar);
  memo.let_go.reset();
}

}  // namespace

std::shared_ptr<const Sidecar> load_sidecar(Fs& fs, const Path& staging_root, bool warn) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto before = fs.stat(file);
  if (!before) return no_sidecar();
  SidecarMemo& memo = sidecar_memo();
  {
    std::lock_guard lock(memo.mutex);
    if (keeps(memo, file, *before)) {
      if (memo.sidecar) return memo.sidecar;
      if (auto held = memo.let_go.lock()) return held;
    }
  }
  auto bytes = fs.read_file(file);
  if (!bytes) return no_sidecar();
  auto s = decode_sidecar(*bytes);
  if (!s) {
    if (warn) platform::log_warn("qv_deploy::port", "core.json is unreadable; using defaults", {{"error", s.error()}});
    return no_sidecar();
  }
  auto read = std::make_shared<const Sidecar>(std::move(*s));
  // Kept only when the file read is still the one looked at before.
  if (auto after = fs.stat(file); after && same_identity(*before, *after)) {
    std::lock_guard lock(memo.mutex);
    keep(memo, file, *after, read);
  }
  return read;
}

std::shared_ptr<const SidecarHead> load_sidecar_head(Fs& fs, const Path& staging_root) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  if (auto m = fs.stat(file)) {
    SidecarMemo& memo = sidecar_memo();
    std::lock_guard lock(memo.mutex);
    if (keeps(memo, file, *m)) return memo.head;
  }
  return head_of(*load_sidecar(fs, staging_root));
}

void release_sidecar_sources(const Path& staging_root) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  if (memo.path != file.native() || !memo.sidecar) return;
  memo.let_go = memo.sidecar;
  memo.sidecar.reset();
}

void remember_sidecar(Fs& fs, const Path& staging_root, std::shared_ptr<const Sidecar> sidecar) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto m = fs.stat(file);
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  if (!m || !m->is_regular() || !sidecar) {
    memo.head.reset();
    memo.sidecar.reset();
    memo.let_go.reset();
    return;
  }
  keep(memo, file, *m, std::move(sidecar));
}

void remember_sidecar_head(Fs& fs, const Path& staging_root, SidecarHead head) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto m = fs.stat(file);
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  memo.sidecar.reset();
  memo.let_go.reset();
  if (!m || !m->is_regular()) {
    memo.head.reset();
    return;
  }
  memo.path = file.native();
  memo.meta = *m;
  memo.head = std::make_shared<const SidecarHead>(std::move(head));
}

namespace {

// Writes the sources' text of the core.json that `earlier` saved after `head`, read back from
// that file in pieces; false when the file is no longer the one saved or holds no sources' text
// where it was written.
bool pieces_over_earlier(Fs& fs, const Path& file, const SidecarSave& earlier, std::string_view head,
                         const Fs::PieceSink& sink) {
  constexpr std::string_view kSources = "\n  \"sources\": ";
  if (auto now = fs.stat(file); !now || !same_identity(*now, earlier.meta)) return false;
  sink(head);
  std::uint64_t skip = earlier.sources_at;
  std::size_t matched = 0;  // bytes of the member's start seen so far
  bool good = true;
  auto read = fs.read_chunks(file, std::size_t{1} << 20, [&](std::span<const char> chunk) {
    std::string_view piece(chunk.data(), chunk.size());
    if (!good) return;
    if (skip >= piece.size()) {
      skip -= piece.size();
      return;
    }
    piece.remove_prefix(static_cast<std::size_t>(skip));
    skip = 0;
    if (matched < kSources.size()) {
      const std::size_t n = std::min(piece.size(), kSources.size() - matched);
      if (piece.substr(0, n) != kSources.substr(matched, n)) {
        good = false;
        return;
      }
      matched += n;
    }
    sink(piece);
  });
  return read && good && matched == kSources.size();
}

// Writes core.json's new text beside it, the text `fill` hands to the sink; `fill` may refuse,
// saying why.
core_types::CoreResult<PreparedSidecar> write_sidecar_beside(
    Fs& fs, const Path& staging_root, std::uint64_t sources_at,
    const std::function<std::expected<void, std::string>(const Fs::PieceSink&)>& fill) {
  Path folder = journal_dir_of(staging_root);
  if (auto r = make_dirs(fs, folder); !r) return std::unexpected(io_core_error(folder, r.error()));
  Path temp = folder / "core.json";
  temp.replace_extension("json.tmp");
  // Written as it is encoded (or copied), so that the text of a large core.json is never held
  // whole; flushed like the journals: on Linux a file renamed before its bytes reached the disk may
  // come back empty after a crash, and core.json would then have lost its content.
  std::string refused;
  auto w = fs.write_file_pieces(
      temp,
      [&](const Fs::PieceSink& sink) {
        auto filled = fill(sink);
        if (!filled) refused = std::move(filled.error());
        return filled.has_value();
      },
      true);
  if (!w) return std::unexpected(io_core_error(temp, w.error()));
  if (!*w) return std::unexpected(core_types::CoreError::internal(refused));
  return PreparedSidecar{std::move(temp), sources_at};
}

}  // namespace

core_types::CoreResult<PreparedSidecar> prepare_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar,
                                                        unsigned threads) {
  auto head = encode_sidecar_head(sidecar);
  if (!head) return std::unexpected(core_types::CoreError::internal(head.error()));
  return write_sidecar_beside(fs, staging_root, head->size(),
                              [&](const Fs::PieceSink& sink) { return encode_sidecar_to(sidecar, sink, threads); });
}

core_types::CoreResult<PreparedSidecar> prepare_sidecar_head_over(Fs& fs, const Path& staging_root,
                                                                  const Sidecar& head, const SidecarSave& earlier) {
  auto text = encode_sidecar_head(head);
  if (!text) return std::unexpected(core_types::CoreError::internal(text.error()));
  const Path file = journal_dir_of(staging_root) / "core.json";
  return write_sidecar_beside(fs, staging_root, text->size(),
                              [&](const Fs::PieceSink& sink) -> std::expected<void, std::string> {
                                if (pieces_over_earlier(fs, file, earlier, *text, sink)) return {};
                                return std::unexpected("core.json changed since it was saved before the deploy");
                              });
}

core_types::CoreResult<SidecarSave> commit_sidecar(Fs& fs, const Path& staging_root, const PreparedSidecar& prepared) {
  const Path folder = journal_dir_of(staging_root);
  const Path file = folder / "core.json";
  if (auto r = fs.rename(prepared.temp, file); !r) return std::unexpected(io_core_error(file, r.error()));
  // On Linux the rename reaches the disk only with its folder.
  if (auto s = fs.fsync_dir(folder); !s) return std::unexpected(io_core_error(folder, s.error()));
  SidecarSave saved;
  saved.sources_at = prepared.sources_at;
  // Without the identity of the file written, a later save cannot copy from it.
  if (auto m = fs.stat(file); m) saved.meta = *m;
  return saved;
}

void discard_sidecar(Fs& fs, const PreparedSidecar& prepared) { (void)fs.unlink(prepared.temp); }

core_types::CoreResult<SidecarSave> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar,
                                                 unsigned threads) {
  auto prepared = prepare_sidecar(fs, staging_root, sidecar, threads);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return commit_sidecar(fs, staging_root, *prepared);
}

core_types::CoreResult<SidecarSave> save_sidecar_head_over(Fs& fs, const Path& staging_root, const Sidecar& head,
                                                           const SidecarSave& earlier) {
  auto prepared = prepare_sidecar_head_over(fs, staging_root, head, earlier);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return commit_sidecar(fs, staging_root, *prepared);
}

std::optional<Sidecar> read_saved_sidecar(Fs& fs, const Path& staging_root, const SidecarSave& saved) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  if (auto m = fs.stat(file); !m || !same_identity(*m, saved.meta)) return std::nullopt;
  auto bytes = fs.read_file(file);
  if (!bytes) return std::nullopt;
  if (auto m = fs.stat(file); !m || !same_identity(*m, saved.meta)) return std::nullopt;
  auto s = decode_sidecar(*bytes);
  if (!s) return std::nullopt;
  return std::move(*s);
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
      at->second = StagedRef{pkg->staging_folder, pkg->path};
    } else {
      sidecar.sources.emplace_hint(at, key, StagedRef{pkg->staging_folder, pkg->path});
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

namespace {

std::uint64_t key_digest(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

ReleasedSources::ReleasedSources(Sidecar& sidecar) {
  keys_.reserve(sidecar.sources.size());
  for (const auto& [key, ref] : sidecar.sources) keys_.push_back(key_digest(key));
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  std::map<std::string, StagedRef>().swap(sidecar.sources);
}

bool ReleasedSources::all_in_use_by(const Journal& journal, unsigned threads) const {
  if (keys_.empty()) return true;
  // Each file's source marks the digest it has; every digest marked is every source in use. The
  // files are looked at in chunks side by side, each chunk marking digests of its own.
  constexpr std::size_t kChunk = 4096;
  const auto starts = chunk_starts(journal.files, kChunk);
  std::vector<std::vector<std::uint32_t>> marked(starts.size());
  for_chunks_side_by_side(starts.size(), 1, threads, [&](std::size_t c, std::size_t, std::size_t) {
    const auto end = c + 1 < starts.size() ? starts[c + 1] : journal.files.end();
    std::string key;  // reused from file to file
    for (auto it = starts[c]; it != end; ++it) {
      key.clear();
      append_path_key(key, it->second.source.native());
      const std::uint64_t digest = key_digest(key);
      const auto at = std::lower_bound(keys_.begin(), keys_.end(), digest);
      if (at != keys_.end() && *at == digest) marked[c].push_back(static_cast<std::uint32_t>(at - keys_.begin()));
    }
    return true;
  });
  std::vector<bool> used(keys_.size(), false);
  std::size_t left = keys_.size();
  for (const auto& chunk : marked) {
    for (const std::uint32_t i : chunk) {
      if (used[i]) continue;
      used[i] = true;
      if (--left == 0) return true;
    }
  }
  return false;
}

}  // namespace qv::deploy
