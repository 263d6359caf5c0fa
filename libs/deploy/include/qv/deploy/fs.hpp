#pragma once
// The one door through which the deploy engine touches the file system. `linux_fs()` is the real
// implementation; the tests wrap it to fail or "crash" at a chosen call.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/deploy/io_error.hpp"
#include "qv/deploy/path.hpp"

namespace qv::deploy {

enum class FileType { Regular, Directory, Symlink, Other };

struct FileMeta {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // last-write time, nanoseconds since 1970
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint32_t mode = 0;
  std::uint64_t nlink = 0;

  bool is_dir() const { return type == FileType::Directory; }
  bool is_link() const { return type == FileType::Symlink; }
  bool is_regular() const { return type == FileType::Regular; }
};

// Whether two looks at a file found the same unchanged regular file: what was read at the first
// is still what the file holds.
inline bool same_identity(const FileMeta& a, const FileMeta& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns && a.is_regular() &&
         b.is_regular();
}

struct DirEntry {
  std::string name;
  FileType type = FileType::Other;  // of the entry itself; links are not followed
};

// A held exclusive lock on an open file; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// An open folder in which files are named by their last component alone, so that the kernel does
// not walk the folder's whole path again for every file. Closed when destroyed. The base holds
// only the path; the calls given one then take the path way.
class Folder {
 public:
  explicit Folder(Path path) : path_(std::move(path)) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  virtual ~Folder() = default;
  const Path& path() const { return path_; }
  // The path of `name` inside, as the text "folder/name".
  Path child(std::string_view name) const;

 private:
  Path path_;
};

inline Path Folder::child(std::string_view name) const {
  std::string text = path_.native();
  if (!text.empty() && text.back() != '/') text += '/';
  text += name;
  return Path(std::move(text));
}

// Every call is one system operation. All methods may be called from several threads at once.
class Fs {
 public:
  virtual ~Fs() = default;

  virtual IoResult<FileMeta> stat(const Path& p) = 0;   // follows a final link
  virtual IoResult<FileMeta> lstat(const Path& p) = 0;  // reads a link itself
  virtual IoResult<void> mkdir(const Path& p) = 0;
  virtual IoResult<void> rmdir(const Path& p) = 0;
  virtual IoResult<void> unlink(const Path& p) = 0;
  virtual IoResult<void> rename(const Path& from, const Path& to) = 0;  // replaces `to`
  virtual IoResult<void> link(const Path& existing, const Path& created) = 0;
  virtual IoResult<void> symlink(const Path& points_to, const Path& created) = 0;
  virtual IoResult<Path> readlink(const Path& p) = 0;
  virtual IoResult<Path> canonical(const Path& p) = 0;
  // Copies content and permission bits into `to` (created or truncated). Below a root, a link at
  // the name of `from` is refused (ELOOP), not followed.
  virtual IoResult<void> copy_file(const Path& from, const Path& to) = 0;
  // Reads a whole file, or streams it in chunks of `chunk` bytes.
  virtual IoResult<std::string> read_file(const Path& p) = 0;
  virtual IoResult<void> read_chunks(const Path& p, std::size_t chunk,
                                     const std::function<void(std::span<const char>)>& sink) = 0;
  // Creates or truncates `p`, writes every byte, and flushes it to disk when `sync` is set.
  // Opens the file for reading and closes it again.
  virtual IoResult<void> check_readable(const Path& p) = 0;
  virtual IoResult<void> write_file(const Path& p, std::string_view bytes, bool sync) = 0;
  // The same for a file whose bytes come in pieces: `produce` hands each piece, in order, to the
  // sink it is given, and gives false to abandon the file (which is then not left behind; the
  // answer is then false). An implementation may write the pieces as they come, so a large text is
  // never held whole; this one gathers them and makes one `write_file` call.
  using PieceSink = std::function<void(std::string_view)>;
  virtual IoResult<bool> write_file_pieces(const Path& p, const std::function<bool(const PieceSink&)>& produce,
                                           bool sync) {
    std::string whole;
    if (!produce([&](std::string_view piece) { whole += piece; })) return false;
    if (auto w = write_file(p, whole, sync); !w) return std::unexpected(w.error());
    return true;
  }
  virtual IoResult<void> fsync_dir(const Path& p) = 0;

  // Opens a folder to name files inside it (a link on the way is followed, as a walk through the
  // folder's path follows it). Opening changes nothing on disk. The calls `..._in` below do what
  // their path twins do to `folder.child(name)`; these defaults are those twins.
  virtual IoResult<std::unique_ptr<Folder>> open_folder(const Path& p) { return std::make_unique<Folder>(p); }
  // The same, opened also to be listed with `list_dir_in`: a folder that can be searched but not
  // read then fails (EACCES) where `open_folder` opens it.
  virtual IoResult<std::unique_ptr<Folder>> open_folder_to_list(const Path& p) { return open_folder(p); }
  // Opens the folder `rel` (plain names) inside the open folder `base` only where no link stands on
  // the way, the folder itself included: the folder's real path is then the base's with `rel`
  // added. A link on the way fails it with ELOOP; this default, which cannot tell, fails with ENOSYS.
  virtual IoResult<std::unique_ptr<Folder>> open_folder_below(const Folder& base, std::string_view rel) {
    (void)base;
    (void)rel;
    return std::unexpected(IoError::from_errno(ENOSYS));
  }
  // This file system as seen below the folders `roots` (absolute paths): a call on a path below one
  // of them (the deepest) reaches the path from that folder without following any link on the way,
  // and a call that creates or writes a file does not follow a link at its last name either; a
  // link there fails the call with ELOOP and names it (IoError::link), and nothing is touched. Each
  // call keeps what it does to the last name otherwise (stat follows a final link, lstat reads it).
  // A root's own path, and any path outside the roots, is taken as given, but for a link at a root's
  // last name that belongs to neither this user nor root: calls below that root fail with ELOOP
  // and name it. A file created or written below a root is always a new one: what stands at its
  // name is removed first, never written into. None where this file system can't tell links on the
  // way; the caller then goes on with this one.
  virtual std::shared_ptr<Fs> below(std::vector<Path> roots) {
    (void)roots;
    return nullptr;
  }
  // Lists the folder as `list_dir` lists its path.
  virtual IoResult<std::vector<DirEntry>> list_dir_in(const Folder& folder) { return list_dir(folder.path()); }
  virtual IoResult<FileMeta> stat_in(const Folder& folder, std::string_view name) {
    return stat(folder.child(name));
  }
  virtual IoResult<FileMeta> lstat_in(const Folder& folder, std::string_view name) {
    return lstat(folder.child(name));
  }
  virtual IoResult<void> unlink_in(const Folder& folder, std::string_view name) { return unlink(folder.child(name)); }
  virtual IoResult<void> link_in(const Folder& from, std::string_view from_name, const Folder& folder,
                                 std::string_view name) {
    return link(from.child(from_name), folder.child(name));
  }
  virtual IoResult<void> rename_in(const Folder& folder, std::string_view from, std::string_view to) {
    return rename(folder.child(from), folder.child(to));
  }
  // The same rename, but only onto a free name: when anything (even a link) stands at `to`, it
  // fails with EEXIST and both names stay as they were. The check and the rename are one step
  // where the file system allows it; this default looks first.
  virtual IoResult<void> rename_new_in(const Folder& folder, std::string_view from, std::string_view to) {
    if (lstat(folder.child(to))) return std::unexpected(IoError::from_errno(EEXIST));
    return rename_in(folder, from, to);
  }
  // Copies the file `from_name` of `from` (following a final link) into `to_name` of `to`, which
  // is made anew: anything already there, even a link, gives EEXIST and is left as it is. The new
  // file gets the content and the permission bits of the source, with the bits `add_mode` added.
  // Gives the new file's attributes once written.
  virtual IoResult<FileMeta> copy_new_in(const Folder& from, std::string_view from_name, const Folder& to,
                                         std::string_view to_name, std::uint32_t add_mode) {
    const Path dest = to.child(to_name);
    if (lstat(dest)) return std::unexpected(IoError::from_errno(EEXIST));
    if (auto c = copy_file(from.child(from_name), dest); !c) return std::unexpected(c.error());
    auto m = stat(dest);
    if (!m) return m;
    if ((m->mode & add_mode) != add_mode) {
      if (auto s = set_mode(dest, m->mode | add_mode); !s) return std::unexpected(s.error());
      m->mode |= add_mode;
    }
    return m;
  }
  virtual IoResult<std::vector<DirEntry>> list_dir(const Path& p) = 0;
  virtual IoResult<void> set_mode(const Path& p, std::uint32_t mode) = 0;
  // Opens (creating, never truncating) and locks `p` exclusively without waiting; a lock held by
  // another open file gives EWOULDBLOCK.
  virtual IoResult<std::unique_ptr<FileLock>> lock_exclusive(const Path& p) = 0;
  // Bytes available to the caller on the file system that holds `p`.
  virtual IoResult<std::uint64_t> free_bytes(const Path& p) = 0;
  // Mount points of the mount table, as absolute paths.
  virtual IoResult<std::vector<Path>> mount_points() = 0;
  // "name (pid N)" for every process that has `p` open.
  virtual std::vector<std::string> holders(const Path& p) = 0;
  // Pauses the calling thread (busy retries).
  virtual void sleep(std::chrono::nanoseconds d) = 0;
  // Whether a file's decoded content may be kept and handed out again while the file keeps its
  // identity (same_identity): the real file system's files change only through writes that move
  // that; a file system that makes up faults answers every read afresh.
  virtual bool keeps_reads() const { return false; }
};

// The real Linux file system, shared by the whole process.
std::shared_ptr<Fs> linux_fs();
// A Linux file system whose copies never ask the kernel to copy, as on file systems that refuse
// it: every copy goes through a buffer.
std::shared_ptr<Fs> linux_fs_copying_by_buffer();

}  // namespace qv::deploy
