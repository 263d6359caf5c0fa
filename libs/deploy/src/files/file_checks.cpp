#include "qv/deploy/file_checks.hpp"

#include "qv/deploy/folder_cache.hpp"
#include "qv/deploy/paths.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

Expectation expect_of(const DesiredFile& f) { return Expectation{f.source, f.size, f.sha256, std::nullopt}; }

Expectation expect_of(const DeployedFile& f, bool with_time) {
  return Expectation{f.source, f.size, f.sha256, with_time ? f.modified_ms : std::nullopt};
}

std::optional<std::int64_t> millis_of(const FileMeta& m) {
  if (m.mtime_ns < 0) return std::nullopt;
  return m.mtime_ns / 1'000'000;
}

IoResult<Digest> sha256_file(Fs& fs, const Path& p) {
  platform::Sha256 hasher;
  auto r = fs.read_chunks(p, 256 * 1024,
                          [&](std::span<const char> s) { hasher.update(std::string_view(s.data(), s.size())); });
  if (!r) return std::unexpected(r.error());
  return hasher.finish();
}

IoResult<bool> same_file(Fs& fs, const Path& a, const Path& b) {
  auto ma = fs.stat(a);
  if (!ma) return std::unexpected(ma.error());
  auto mb = fs.stat(b);
  if (!mb) return std::unexpected(mb.error());
  return ma->dev == mb->dev && ma->ino == mb->ino;
}

IoResult<FileState> check_deployed_file(Fs& fs, const Path& target, const std::optional<Expectation>& expect) {
  return check_deployed_file_from(fs, target, fs.lstat(target), expect);
}

IoResult<FileState> check_deployed_file_from(Fs& fs, const Path& target, const IoResult<FileMeta>& meta,
                                             const std::optional<Expectation>& expect, FolderCache* sources) {
  if (!meta) {
    if (is_not_found(meta.error())) return FileState::Missing;
    return std::unexpected(meta.error());
  }
  if (!expect) return FileState::Differs;
  if (meta->is_link()) return symlink_points_to(fs, target, expect->source) ? FileState::Matches : FileState::Differs;
  if (meta->is_dir()) return FileState::Differs;
  // The staged source's attributes (following a link at its name, as a walk along its path does),
  // read by name in its folder where the caller holds the folders open.
  auto source_meta = [&]() -> IoResult<FileMeta> {
    if (!sources) return fs.stat(expect->source);
    auto at = sources->of(expect->source);
    return fs.stat_in(at.folder, at.name);
  };
  if (auto src = source_meta(); src && src->dev == meta->dev && src->ino == meta->ino)
    return FileState::Matches;
  if (meta->size != expect->size) return FileState::Differs;
  if (expect->modified_ms) {
    auto ms = millis_of(*meta);
    if (ms && *ms == *expect->modified_ms) return FileState::Matches;
  }
  // A recorded text that is no digest names no content: the file is hashed all the same (its error
  // is the answer) and differs.
  FileDigest want = expect->sha256;
  if (!want.is_given()) {
    if (!source_meta()) return FileState::Differs;
    auto h = sha256_file(fs, expect->source);
    if (!h) return std::unexpected(h.error());
    want = *h;
  }
  auto got = sha256_file(fs, target);
  if (!got) return std::unexpected(got.error());
  return want.matches(*got) ? FileState::Matches : FileState::Differs;
}

bool symlink_points_to(Fs& fs, const Path& link, const Path& source) {
  auto stored = fs.readlink(link);
  if (!stored) return false;
  return same_path(*stored, source);
}

DeployMethod existing_link_method(Fs& fs, const Path& target, const Path& source) {
  auto meta = fs.lstat(target);
  if (!meta) return DeployMethod::Copy;
  if (meta->is_link()) return DeployMethod::Symlink;
  auto same = same_file(fs, target, source);
  return same && *same ? DeployMethod::Hardlink : DeployMethod::Copy;
}

bool DeployedFile::is_intact(Fs& fs) const {
  const DeployedFile& f = *this;
  auto meta = fs.lstat(f.target);
  if (!meta) return false;
  std::optional<FileMeta> source;
  if (f.method == DeployMethod::Hardlink) {
    auto src = fs.stat(f.source);
    if (!src) return false;
    source = *src;
  }
  return is_intact_with(fs, f, *meta, source ? &*source : nullptr);
}

bool exists_no_follow(Fs& fs, const Path& p) { return fs.lstat(p).has_value(); }

bool exists_no_follow(Fs& fs, const Folder& folder, std::string_view name) {
  return fs.lstat_in(folder, name).has_value();
}

bool is_intact_with(Fs& fs, const DeployedFile& f, const FileMeta& target, const FileMeta* source) {
  const FileMeta* meta = &target;
  switch (f.method) {
    case DeployMethod::Hardlink: {
      if (!source) return false;
      // The identity is that of the file the target leads to, a link at the target followed.
      std::optional<FileMeta> followed;
      if (meta->is_link()) {
        auto m = fs.stat(f.target);
        if (!m) return false;
        followed = *m;
        meta = &*followed;
      }
      return source->dev == meta->dev && source->ino == meta->ino;
    }
    case DeployMethod::Symlink:
      return meta->is_link() && symlink_points_to(fs, f.target, f.source);
    case DeployMethod::Copy: {
      if (meta->is_dir() || meta->is_link() || meta->size != f.size) return false;
      if (!f.modified_ms) return true;
      auto ms = millis_of(*meta);
      return ms && *ms == *f.modified_ms;
    }
  }
  return false;
}

DeployResult<void> write_atomic(Fs& fs, const Path& path, std::string_view bytes) {
  return write_atomic_pieces(fs, path, [&](const Fs::PieceSink& sink) -> std::expected<void, std::string> {
    sink(bytes);
    return {};
  });
}

DeployResult<Path> write_pieces_beside(Fs& fs, const Path& path, const PieceProducer& produce) {
  auto parent = parent_of(path);
  if (!parent) return std::unexpected(DeployError::journal_unreadable("journal path has no parent"));
  if (auto r = make_dirs(fs, *parent); !r)
    return std::unexpected(DeployError::io(*parent, "create journal dir", r.error()));
  Path temp = path;
  temp.replace_extension("json.tmp");
  std::optional<std::string> refused;
  auto w = fs.write_file_pieces(
      temp,
      [&](const Fs::PieceSink& sink) {
        auto p = produce(sink);
        if (!p) refused = std::move(p.error());
        return p.has_value();
      },
      true);
  if (!w) return std::unexpected(DeployError::io(temp, w.error().flushing ? "fsync journal" : "write journal", w.error()));
  if (!*w) return std::unexpected(DeployError::journal_unreadable(refused.value_or("journal not written")));
  return temp;
}

DeployResult<void> put_in_place(Fs& fs, const Path& temp, const Path& path) {
  if (auto r = fs.rename(temp, path); !r) return std::unexpected(DeployError::io(path, "commit journal", r.error()));
  // On Linux the rename reaches the disk only with its folder (NTFS keeps it in its own journal).
  auto parent = parent_of(path);
  if (!parent) return std::unexpected(DeployError::journal_unreadable("journal path has no parent"));
  if (auto s = fs.fsync_dir(*parent); !s) return std::unexpected(DeployError::io(*parent, "fsync journal", s.error()));
  return {};
}

DeployResult<void> write_atomic_pieces(Fs& fs, const Path& path, const PieceProducer& produce) {
  auto temp = write_pieces_beside(fs, path, produce);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return put_in_place(fs, *temp, path);
}

}  // namespace qv::deploy
