#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
// shared only while someone else still holds them. Timed in Restore vanilla after a deploy of
// 100,000 files (15 cores): the deployed files with their sources take 0.25 s on tmpfs and 0.27 s
// on the disk when every read decodes the file, 0.10 s with the memo (the whole job 1.01 -> 0.89 s
// and 1.26 -> 1.10 s). A deploy after a restore finds no sources in the file and is the same
// either way.
// A read of the file whose same identity another thread is decoding meanwhile waits for that one
// and takes what it kept, as the deployed journal's read does (see read_deployed_journal_kept);
// where it kept nothing, the waiting one reads the file itself, as it would have.
struct SidecarMemo {
  std::mutex mutex;
  std::string path;
  FileMeta meta;
  std::shared_ptr<const SidecarHead> head;  // none: nothing kept
  std::shared_ptr<const Sidecar> sidecar;   // none once its sources were let go
  std::weak_ptr<const Sidecar> let_go;
  // Where the sources were saved without a map of them: makes that map when it is first asked for.
  std::function<std::shared_ptr<const Sidecar>()> build;
  bool saved = false;  // the file is what save_sidecar wrote for it, byte for byte
  std::condition_variable read_done;
  std::string reading_path;  // empty: no read under way
  FileMeta reading_meta;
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
  memo.build = nullptr;
  memo.saved = false;
}

}  // namespace

std::shared_ptr<const Sidecar> load_sidecar(Fs& fs, const Path& staging_root, bool warn) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto before = fs.stat(file);
  if (!before) return no_sidecar();
  SidecarMemo& memo = sidecar_memo();
  bool announced = false;
  {
    std::unique_lock lock(memo.mutex);
    memo.read_done.wait(lock, [&] {
      return memo.reading_path != file.native() || !same_identity(memo.reading_meta, *before);
    });
    if (keeps(memo, file, *before)) {
      if (memo.sidecar) return memo.sidecar;
      if (auto held = memo.let_go.lock()) return held;
      if (memo.build) {
        memo.sidecar = memo.build();
        memo.build = nullptr;
        return memo.sidecar;
      }
    }
    if (memo.reading_path.empty() && before->is_regular()) {
      memo.reading_path = file.native();
      memo.reading_meta = *before;
      announced = true;
    }
  }
  // Whatever the outcome, those waiting for this read learn that it is done.
  struct Done {
    SidecarMemo& memo;
    bool announced;
    ~Done() {
      if (!announced) return;
      {
        std::lock_guard lock(memo.mutex);
        memo.reading_path.clear();
      }
      memo.read_done.notify_all();
    }
  } done{memo, announced};
  auto bytes = fs.read_file(file);
  if (!bytes) return no_sidecar();
  // On as many threads as the engine's work (see DeployEngine::worker_threads).
  auto s = decode_sidecar(*bytes, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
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
  if (memo.path != file.native()) return;
  memo.build = nullptr;
  if (!memo.sidecar) return;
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
    memo.build = nullptr;
    return;
  }
  keep(memo, file, *m, std::move(sidecar));
  memo.saved = true;
}

void remember_sidecar_to_build(Fs& fs, const Path& staging_root, const std::optional<std::string>& profile,
                               const std::map<std::string, Path>& roots, std::size_t sources,
                               std::function<std::shared_ptr<const Sidecar>()> build) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto m = fs.stat(file);
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  if (!m || !m->is_regular()) {
    memo.head.reset();
    memo.sidecar.reset();
    memo.let_go.reset();
    memo.build = nullptr;
    return;
  }
  auto head = std::make_shared<SidecarHead>();
  head->profile = profile;
  head->roots = roots;
  head->sources = sources;
  memo.path = file.native();
  memo.meta = *m;
  memo.head = std::move(head);
  memo.sidecar.reset();
  memo.let_go.reset();
  memo.build = std::move(build);
  memo.saved = true;
}

core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar) {
  return save_sidecar(fs, staging_root, SidecarParts{sidecar.profile, sidecar.roots, sidecar.sources});
}

namespace {

// Writes core.json from the pieces `produce` hands on (false: refused, with `refused` telling why).
core_types::CoreResult<void> write_sidecar_file(Fs& fs, const Path& staging_root,
                                                const std::function<bool(const Fs::PieceSink&)>& produce,
                                                const std::string& refused) {
  const Path folder = journal_dir_of(staging_root);
  const Path file = folder / "core.json";
  if (auto r = make_dirs(fs, folder); !r) return std::unexpected(io_core_error(folder, r.error()));
  Path temp = file;
  temp.replace_extension("json.tmp");
  // Written as it is encoded, so that the text of a large core.json is never held whole. Unlike the
  // journals it is not flushed before the rename: a core.json lost to a crash reads as empty.
  auto w = fs.write_file_pieces(temp, produce, false);
  if (!w) return std::unexpected(io_core_error(temp, w.error()));
  if (!*w) return std::unexpected(core_types::CoreError::internal(refused));
  if (auto r = fs.rename(temp, file); !r) return std::unexpected(io_core_error(file, r.error()));
  return {};
}

}  // namespace

core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const SidecarParts& sidecar) {
  std::string refused;
  return write_sidecar_file(
      fs, staging_root,
      [&](const Fs::PieceSink& sink) {
        auto filled = encode_sidecar_to(sidecar, sink);
        if (!filled) refused = std::move(filled.error());
        return filled.has_value();
      },
      refused);
}

std::shared_ptr<const SidecarHead> remembered_sidecar_head(Fs& fs, const Path& staging_root) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto m = fs.stat(file);
  if (!m) return nullptr;
  SidecarMemo& memo = sidecar_memo();
  std::lock_guard lock(memo.mutex);
  return keeps(memo, file, *m) ? memo.head : nullptr;
}

core_types::CoreResult<bool> save_sidecar_as_it_is(Fs& fs, const Path& staging_root, const SidecarHead& head) {
  const Path file = journal_dir_of(staging_root) / "core.json";
  auto before = fs.stat(file);
  if (!before) return false;
  {
    SidecarMemo& memo = sidecar_memo();
    std::lock_guard lock(memo.mutex);
    const auto same_roots = [](const std::map<std::string, Path>& a, const std::map<std::string, Path>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.native() == y.second.native();
      });
    };
    if (!keeps(memo, file, *before) || !memo.saved || memo.head->profile != head.profile ||
        !same_roots(memo.head->roots, head.roots))
      return false;
  }
  auto bytes = fs.read_file(file);
  if (!bytes) return false;
  if (auto after = fs.stat(file); !after || !same_identity(*before, *after)) return false;
  auto written = write_sidecar_file(
      fs, staging_root,
      [&](const Fs::PieceSink& sink) {
        sink(*bytes);
        return true;
      },
      std::string());
  if (!written) return std::unexpected(written.error());
  // The new file holds what the memo keeps: the memo follows it.
  if (auto now = fs.stat(file)) {
    SidecarMemo& memo = sidecar_memo();
    std::lock_guard lock(memo.mutex);
    if (keeps(memo, file, *before)) memo.meta = *now;
  }
  return true;
}

namespace {

// Calls `each` for every source of `sources`, in key order, with whether a file of `journal`
// still comes from it.
template <class Sources, class Each>
void walk_sources_in_use(Sources& sources, const Journal& journal, Each&& each) {
  // Each file's source is looked up by its key, made in one text reused from file to file: the
  // source after the one found last is tried first (a journal's files mostly come in the order of
  // their sources). The sources found are noted by their place; the sources are then walked in
  // key order, each looked for among those places. With the keys of all the files written out
  // into one text and sorted as views of it instead, the text of 100,000 keys (12.6 MiB) stood
  // beside the new journal and core.json's sources at the end of the deploy job: the heap there
  // stood 108 MiB above the job's start, so 98 (heaptrack, tmpfs), and the job's peak growth of
  // resident memory went from 115.4 to 113.1 MiB on tmpfs and from 127.2 to 128.2 on the disk
  // (deploy_road_bench, one run after the other, load 8-12), where the planning's peaks stand
  // higher.
  const std::less<const void*> before;
  std::vector<const void*> found;
  found.reserve(journal.files.size());
  std::string key;
  auto last = sources.end();
  for (const auto& [k, f] : journal.files) {
    key.clear();
    append_path_key(key, f.source.native());
    auto it = last == sources.end() ? sources.end() : std::next(last);
    if (it == sources.end() || it->first != key) it = sources.find(key);
    if (it == sources.end()) continue;
    found.push_back(&*it);
    last = it;
  }
  std::sort(found.begin(), found.end(), before);
  for (auto it = sources.begin(); it != sources.end();) {
    const bool in_use = std::binary_search(found.begin(), found.end(), static_cast<const void*>(&*it), before);
    it = each(it, in_use);
  }
}

}  // namespace

void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal) {
  if (sidecar.sources.empty()) return;
  walk_sources_in_use(sidecar.sources, journal, [&](auto it, bool in_use) {
    return in_use ? std::next(it) : sidecar.sources.erase(it);
  });
}

std::map<std::string, StagedRef> sources_in_use(const std::map<std::string, StagedRef>& sources, const Journal& journal) {
  std::map<std::string, StagedRef> out;
  if (sources.empty() || journal.files.empty()) return out;
  walk_sources_in_use(sources, journal, [&](auto it, bool in_use) {
    if (in_use) out.emplace_hint(out.end(), it->first, it->second);
    return std::next(it);
  });
  return out;
}

void StagedSources::reserve(std::size_t files, std::size_t text) {
  ends_.reserve(files);
  text_.reserve(text);
}

void StagedSources::add(const core_types::SharedPath& folder, std::string_view path) {
  if (runs_.empty() || runs_.back().folder.native() != folder.native()) runs_.push_back(Run{folder, ends_.size()});
  text_ += path;
  ends_.push_back(text_.size());
}

StagedSources staged_sources_of(const core_types::CorePlan& plan) {
  StagedSources staged;
  std::size_t files = 0, text = 0;
  for (const auto& [target, file] : plan.files) {
    if (const auto* pkg = std::get_if<core_types::PlanPackageOrigin>(&file.origin)) {
      ++files;
      text += pkg->path.size();
    }
  }
  staged.reserve(files, text);
  for (const auto& [target, file] : plan.files)
    if (const auto* pkg = std::get_if<core_types::PlanPackageOrigin>(&file.origin)) staged.add(pkg->staging_folder, pkg->path);
  return staged;
}

namespace {

// The key core.json names a staged source by, written to `key` (`joined`: a text to reuse).
void staged_key(std::string& key, std::string& joined, const core_types::SharedPath& folder, std::string_view path) {
  key.clear();
  if (join_relative_text(joined, folder.path(), path)) append_path_key(key, joined);
  else key = path_key(join_relative_path(folder.path(), std::string(path)));
}

}  // namespace

bool record_staged_sources(Sidecar& sidecar, const StagedSources& staged, const std::map<std::string, Path>& roots) {
  bool changed = false;
  std::string joined, key;  // reused from file to file
  staged.for_each([&](const core_types::SharedPath& folder, std::string_view path) {
    staged_key(key, joined, folder, path);
    // The files of one version mostly come in key order: each usually goes in last.
    auto at = sidecar.sources.end();
    if (!sidecar.sources.empty() && !(std::prev(at)->first < key)) at = sidecar.sources.lower_bound(key);
    if (at != sidecar.sources.end() && at->first == key) {
      if (at->second.staging_path.native() == folder.native() && at->second.path == path) return;
      at->second = StagedRef{folder, std::string(path)};
    } else {
      sidecar.sources.emplace_hint(at, key, StagedRef{folder, std::string(path)});
    }
    changed = true;
  });
  for (const auto& [name, folder] : roots) {
    auto [at, added] = sidecar.roots.try_emplace(name, folder);
    if (!added && at->second.native() == folder.native()) continue;
    if (!added) at->second = folder;
    changed = true;
  }
  return changed;
}

namespace {

// save_sidecar_with_staged, writing only the sources whose key `keep` takes; gives their number.
core_types::CoreResult<std::size_t> save_merged(Fs& fs, const Path& staging_root, const std::optional<std::string>& profile,
                                                const std::map<std::string, Path>& roots,
                                                const std::map<std::string, StagedRef>& sources,
                                                const StagedSources& staged,
                                                const std::function<bool(std::string_view)>& keep) {
  std::size_t count = 0;
  // The staged sources as stretches of one folder whose keys rise from one source to the next (a
  // version's files mostly come in key order: a stretch each), merged by their keys, a key held
  // for each stretch rather than for each source. Of the sources of one key the last staged one is
  // written, as it is the one recorded last; a staged source replaces the source of its key.
  struct Stretch {
    const core_types::SharedPath* folder;
    std::size_t next, end;
    std::string key;  // the key of the source at `next`
  };
  std::vector<Stretch> stretches;
  std::string joined;
  {
    std::string key, last;
    const core_types::SharedPath* folder_before = nullptr;
    std::size_t i = 0;
    staged.for_each([&](const core_types::SharedPath& folder, std::string_view path) {
      staged_key(key, joined, folder, path);
      if (&folder != folder_before || !(last < key)) stretches.push_back(Stretch{&folder, i, i, {}});
      stretches.back().end = ++i;
      folder_before = &folder;
      last.swap(key);
    });
  }
  const auto load = [&](Stretch& s) { staged_key(s.key, joined, *s.folder, staged.path_at(s.next)); };
  // The heap's top is the stretch of the least key; of equal keys, that of the last source.
  const auto below = [&](std::size_t a, std::size_t b) {
    const Stretch& x = stretches[a];
    const Stretch& y = stretches[b];
    if (const int c = x.key.compare(y.key); c != 0) return c > 0;
    return x.next < y.next;
  };
  std::vector<std::size_t> heap;
  heap.reserve(stretches.size());
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    load(stretches[i]);
    heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), below);
  // Takes the top stretch past its source.
  const auto step = [&] {
    std::pop_heap(heap.begin(), heap.end(), below);
    Stretch& s = stretches[heap.back()];
    if (++s.next == s.end) {
      heap.pop_back();
      return;
    }
    load(s);
    std::push_heap(heap.begin(), heap.end(), below);
  };
  const SidecarSourceFn* out = nullptr;
  const SidecarSourceFn each = [&](std::string_view key, const std::string& staging_path, std::string_view path) {
    if (keep && !keep(key)) return;
    ++count;
    (*out)(key, staging_path, path);
  };
  const SidecarListed listed{profile, roots, [&](const SidecarSourceFn& write) {
                               out = &write;
                               auto other = sources.begin();
                               std::string written;
                               while (!heap.empty()) {
                                 const Stretch& s = stretches[heap.front()];
                                 for (; other != sources.end() && other->first < s.key; ++other)
                                   each(other->first, other->second.staging_path.native(), other->second.path);
                                 if (other != sources.end() && other->first == s.key) ++other;
                                 each(s.key, s.folder->native(), staged.path_at(s.next));
                                 written = s.key;
                                 step();
                                 while (!heap.empty() && stretches[heap.front()].key == written) step();
                               }
                               for (; other != sources.end(); ++other)
                                 each(other->first, other->second.staging_path.native(), other->second.path);
                             }};
  std::string refused;
  auto written = write_sidecar_file(
      fs, staging_root,
      [&](const Fs::PieceSink& sink) {
        count = 0;
        auto filled = encode_sidecar_to(listed, sink);
        if (!filled) refused = std::move(filled.error());
        return filled.has_value();
      },
      refused);
  if (!written) return std::unexpected(written.error());
  return count;
}

}  // namespace

core_types::CoreResult<void> save_sidecar_with_staged(Fs& fs, const Path& staging_root,
                                                      const std::optional<std::string>& profile,
                                                      const std::map<std::string, Path>& roots,
                                                      const std::map<std::string, StagedRef>& sources,
                                                      const StagedSources& staged) {
  auto saved = save_merged(fs, staging_root, profile, roots, sources, staged, nullptr);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

core_types::CoreResult<std::size_t> save_sidecar_in_use(Fs& fs, const Path& staging_root,
                                                        const std::optional<std::string>& profile,
                                                        const std::map<std::string, Path>& roots,
                                                        const std::map<std::string, StagedRef>& sources,
                                                        const StagedSources& staged, const Journal& journal) {
  // The journal's files by the hash of their source's key: a key written is in use where a file of
  // its hash comes from a source of that very key.
  std::vector<std::pair<std::size_t, const DeployedFile*>> by_hash;
  by_hash.reserve(journal.files.size());
  std::string key;
  const std::hash<std::string_view> hash;
  for (const auto& [k, f] : journal.files) {
    key.clear();
    append_path_key(key, f.source.native());
    by_hash.emplace_back(hash(key), &f);
  }
  std::sort(by_hash.begin(), by_hash.end());
  const auto in_use = [&](std::string_view written) {
    const std::size_t h = hash(written);
    auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair<std::size_t, const DeployedFile*>{h, nullptr});
    for (; it != by_hash.end() && it->first == h; ++it) {
      key.clear();
      append_path_key(key, it->second->source.native());
      if (key == written) return true;
    }
    return false;
  };
  return save_merged(fs, staging_root, profile, roots, sources, staged, in_use);
}

bool record_staged_sources(Sidecar& sidecar, const core_types::CorePlan& plan, const std::map<std::string, Path>& roots) {
  return record_staged_sources(sidecar, staged_sources_of(plan), roots);
}

}  // namespace qv::deploy
