#include "qv/deploy/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::deploy {
namespace {

IoError last_error() { return IoError::from_errno(errno); }

// A failed flush of a file just written.
IoError flush_error() {
  IoError e = last_error();
  e.flushing = true;
  return e;
}

FileMeta meta_of(const struct stat& st) {
  FileMeta m;
  if (S_ISREG(st.st_mode)) m.type = FileType::Regular;
  else if (S_ISDIR(st.st_mode)) m.type = FileType::Directory;
  else if (S_ISLNK(st.st_mode)) m.type = FileType::Symlink;
  else m.type = FileType::Other;
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.mode = st.st_mode;
  m.nlink = st.st_nlink;
  return m;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

IoResult<void> write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (w == 0) return std::unexpected(IoError::from_kind(IoKind::Other, "failed to write whole buffer"));
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// A path's text handed to a system call from a buffer on the stack. The kernel reads the text from
// the caller's memory; a path kept among hundreds of thousands of others sits on a page the kernel
// has not read yet, and on virtual machines each such first read is costly (it was a third of
// the time of a hard link). The stack's page is read over and over.
class StackPath {
 public:
  explicit StackPath(const Path& p) {
    const std::string& s = p.native();
    if (s.size() < sizeof buf_) {
      std::memcpy(buf_, s.c_str(), s.size() + 1);
      text_ = buf_;
    } else {
      text_ = s.c_str();
    }
  }
  const char* c_str() const { return text_; }

 private:
  char buf_[512];
  const char* text_;
};

// A name within a folder (or a folder's path below another), as the text a system call wants.
class StackName {
 public:
  explicit StackName(std::string_view n) {
    if (n.size() < sizeof buf_) {
      std::memcpy(buf_, n.data(), n.size());
      buf_[n.size()] = '\0';
      text_ = buf_;
    } else {
      long_ = std::string(n);
      text_ = long_.c_str();
    }
  }
  const char* c_str() const { return text_; }

 private:
  char buf_[512];
  std::string long_;
  const char* text_;
};

// An open folder: a descriptor that only names it (O_PATH), enough for the "...at" calls.
class LinuxFolder final : public Folder {
 public:
  // `readable`: opened for reading, so that it can be listed (a folder opened only to name files
  // in it can't be).
  LinuxFolder(Path p, int fd, bool readable = false) : Folder(std::move(p)), fd_(fd), readable_(readable) {}
  ~LinuxFolder() override { ::close(fd_); }
  int fd() const { return fd_; }
  bool readable() const { return readable_; }
  // Whether it was listed before: its reading position is then at the end.
  bool listed() const { return listed_; }
  void set_listed() const { listed_ = true; }

 private:
  int fd_;
  bool readable_;
  mutable bool listed_ = false;
};

// The kind of a listed entry, looked up where the listing does not tell it.
FileType entry_type(int folder_fd, const char* name, unsigned char t) {
  if (t == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return meta_of(st).type;
    return FileType::Other;
  }
  if (t == DT_REG) return FileType::Regular;
  if (t == DT_DIR) return FileType::Directory;
  if (t == DT_LNK) return FileType::Symlink;
  return FileType::Other;
}

// The descriptor of a folder this file system opened, or none for another kind of handle.
const LinuxFolder* linux_folder(const Folder& f) { return dynamic_cast<const LinuxFolder*>(&f); }

bool kernel_refuses_copy(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

// Copies the rest of `in` (from its offset) to `out`: by the kernel where it agrees, otherwise
// through a buffer kept for the thread (never cleared: every byte is read first). `size` is the
// source's size when opened; the copy stops there instead of asking once more for its end (a
// size of 0 asks, for files whose size says nothing).
IoResult<void> copy_content(int in, int out, std::uint64_t size, bool kernel) {
  std::uint64_t done = 0;
  while (kernel) {
    if (size > 0 && done >= size) return {};
    ssize_t r = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (r > 0) {
      done += static_cast<std::uint64_t>(r);
      continue;
    }
    if (r == 0) return {};
    if (errno == EINTR) continue;
    if (kernel_refuses_copy(errno)) break;
    return std::unexpected(last_error());
  }
  constexpr std::size_t kChunk = 256 * 1024;
  thread_local std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    if (size > 0 && done >= size) return {};
    ssize_t r = ::read(in, buf.get(), kChunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (r == 0) return {};
    if (auto w = write_all(out, buf.get(), static_cast<std::size_t>(r)); !w) return w;
    done += static_cast<std::uint64_t>(r);
  }
}

class LinuxLock final : public FileLock {
 public:
  explicit LinuxLock(int fd) : fd_(fd) {}
  ~LinuxLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

// Mount points in /proc/self/mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape_mount(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        else v = v * 8 + (c - '0');
      }
      if (ok) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Whether the kernel lacks openat2, learnt at the first call that says so: folders below a root
// are then opened one name at a time.
std::atomic<bool> no_openat2{false};

// The names of a relative path, empty and "." ones left out.
std::vector<std::string_view> names_of(std::string_view rel) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i <= rel.size();) {
    const std::size_t j = std::min(rel.find('/', i), rel.size());
    const std::string_view part = rel.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

// openat2's walk done by hand, for kernels without it: each name is opened on its own without
// following a link (a link gives ELOOP), ".." goes back to the folder held open before it and
// never above `base` (EXDEV), and the folder reached is opened with `flags` at the end.
int open_beneath_by_hand(int base, std::string_view rel, int flags) {
  std::vector<int> held;  // the folders walked into, innermost last
  auto here = [&] { return held.empty() ? base : held.back(); };
  auto close_held = [&] {
    const int err = errno;
    for (int f : held) ::close(f);
    errno = err;
  };
  for (const std::string_view part : names_of(rel)) {
    if (part == "..") {
      if (held.empty()) {
        errno = EXDEV;
        return -1;
      }
      ::close(held.back());
      held.pop_back();
      continue;
    }
    const StackName name(part);
    const int fd = ::openat(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Not followed, a link is opened as itself, which O_DIRECTORY refuses as no folder: told
      // apart, it is the link on the way.
      struct stat st {};
      if (errno == ENOTDIR && ::fstatat(here(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
      close_held();
      return -1;
    }
    held.push_back(fd);
  }
  const int fd = ::openat(here(), ".", flags);
  close_held();
  return fd;
}

// Opens the folder `rel` below the open folder `base` with `flags` (a folder's), without following
// any link on the way, the folder itself included, and without leaving `base`; -1 with errno
// otherwise (ELOOP for a link, EXDEV for a way out).
int open_beneath(int base, const char* rel, int flags) {
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    for (int tries = 1;; ++tries) {
      const long fd = ::syscall(SYS_openat2, base, rel, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // A rename elsewhere while the kernel walked makes it ask for another try.
      if (errno == EAGAIN && tries < 8) continue;
      if (errno != ENOSYS) return -1;
      break;
    }
    no_openat2.store(true, std::memory_order_relaxed);
  }
  return open_beneath_by_hand(base, rel, flags);
}

// The first link on the way from the folder `root` along the names of `rel`, as a path text;
// empty when none stands there (any more).
std::string first_link_on_way(std::string_view root, std::string_view rel) {
  std::string at(root);
  for (const std::string_view part : names_of(rel)) {
    if (part == "..") break;
    if (at.empty() || at.back() != '/') at += '/';
    at += part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode)) return at;
  }
  return {};
}

// The error of a walk from the folder `root` along `rel` that failed with `err`: a link on the
// way is named, and a way out of the folder says so.
IoError refused_below(int err, std::string_view root, std::string_view rel) {
  if (err == EXDEV)
    return IoError::from_kind(IoKind::Other, std::string(rel) + " leads out of " + std::string(root));
  IoError e = IoError::from_errno(err);
  if (err == ELOOP) {
    e.link = first_link_on_way(root, rel);
    if (e.link.empty()) {
      e.link = std::string(root);
      if (e.link.empty() || e.link.back() != '/') e.link += '/';
      e.link += rel;
    }
  }
  return e;
}

// The folders below which paths are reached without following links, each opened at its first
// use (a root the game does not have yet may be made on the way) and kept open.
class RootFolders {
 public:
  struct Root {
    explicit Root(std::string t) : text(std::move(t)) {}
    std::string text;  // without a final "/"
    std::atomic<int> fd{-1};
  };
  // A path below a root: the root, and the path's text below it.
  struct Below {
    Root* root;
    std::string_view rel;
  };

  explicit RootFolders(const std::vector<Path>& roots) {
    for (const Path& r : roots) {
      std::string t = r.native();
      while (t.size() > 1 && t.back() == '/') t.pop_back();
      if (t.empty() || t.front() != '/') continue;
      if (std::any_of(roots_.begin(), roots_.end(), [&](const auto& known) { return known->text == t; })) continue;
      roots_.push_back(std::make_unique<Root>(std::move(t)));
    }
    // The deepest root of a path is found first.
    std::stable_sort(roots_.begin(), roots_.end(),
                     [](const auto& a, const auto& b) { return a->text.size() > b->text.size(); });
  }
  ~RootFolders() {
    for (const auto& r : roots_)
      if (const int fd = r->fd.load(); fd >= 0) ::close(fd);
  }
  RootFolders(const RootFolders&) = delete;
  RootFolders& operator=(const RootFolders&) = delete;

  // The deepest root that `p` lies below, by the texts of both; none for a root's own path and
  // for a path outside them all.
  std::optional<Below> find(std::string_view p) const {
    const auto [root, rel] = match(p);
    if (root == nullptr || rel.empty()) return std::nullopt;
    return Below{root, rel};
  }
  // The root whose own path `p` is, by the texts of both, where no other root holds it; none for
  // any other path.
  Root* own(std::string_view p) const {
    const auto [root, rel] = match(p);
    return rel.empty() ? root : nullptr;
  }
  // The root's folder, opened now where it is not open yet.
  IoResult<int> fd(Root& r) {
    if (const int fd = r.fd.load(std::memory_order_acquire); fd >= 0) return fd;
    std::lock_guard g(opening_);
    if (const int fd = r.fd.load(std::memory_order_acquire); fd >= 0) return fd;
    auto fd = open_root(r.text);
    if (!fd) return std::unexpected(fd.error());
    r.fd.store(*fd, std::memory_order_release);
    return *fd;
  }

 private:
  std::vector<std::unique_ptr<Root>> roots_;  // deepest first
  std::mutex opening_;

  // The deepest root that `p` lies below, and the path's text below it; else the root whose own
  // path `p` is, with an empty text; no root for a path outside them all. A root inside another
  // is reached from that one.
  std::pair<Root*, std::string_view> match(std::string_view p) const {
    Root* own = nullptr;
    for (const auto& r : roots_) {
      const std::string& t = r->text;
      std::string_view rel;
      if (p == t) {
        if (own == nullptr) own = r.get();
        continue;
      }
      if (t == "/") {
        if (p.empty() || p.front() != '/') continue;
        rel = p.substr(1);
      } else if (p.size() > t.size() && p.starts_with(t) && p[t.size()] == '/') {
        rel = p.substr(t.size() + 1);
      } else {
        continue;
      }
      while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
      while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
      if (rel == ".") rel = {};
      return {r.get(), rel};
    }
    return {own, {}};
  }

  // Opens the folder of a root. Its path is followed up to its last name: the folder the player
  // chose may lie behind links of theirs (a game on another disk). A link at the last name itself
  // is followed only when it is this user's or root's, as read from the link itself, so that one
  // another user put in place of the folder (from a parent they can write, as a shared games
  // folder is) is refused and named rather than followed to the user's own files.
  static IoResult<int> open_root(const std::string& text) {
    // O_NOFOLLOW opens a last link as itself, which O_DIRECTORY then refuses as no folder.
    const int fd = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOTDIR) return std::unexpected(last_error());
    Fd link(::open(text.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(link.fd, &st) != 0) return std::unexpected(last_error());
    if (!S_ISLNK(st.st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR));
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      IoError e = IoError::from_errno(ELOOP);
      e.link = text;
      return std::unexpected(e);
    }
    // Followed as it was looked at: the text of that link, from the folder it stands in.
    std::string to(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlinkat(link.fd, "", to.data(), to.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) >= to.size()) return std::unexpected(IoError::from_errno(ENAMETOOLONG));
    to.resize(static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? std::string("/") : text.substr(0, slash);
    Fd in(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (in.fd < 0) return std::unexpected(last_error());
    const int followed = ::openat(in.fd, to.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (followed < 0) return std::unexpected(last_error());
    return followed;
  }
};

// Where a call on a path is made: the folder it is named in and its name there. A path outside
// the roots is named whole.
class At {
 public:
  At() = default;
  At(const At&) = delete;
  At& operator=(const At&) = delete;
  ~At() {
    if (owned_ >= 0) ::close(owned_);
  }
  int dir() const { return dir_; }
  const char* name() const { return name_; }
  // The flag that keeps a file created or written below a root from being reached through a link
  // at its own name.
  int no_follow() const { return below_ ? O_NOFOLLOW : 0; }

 private:
  friend class LinuxFs;
  void name_it(std::string_view n) {
    if (n.size() < sizeof buf_) {
      std::memcpy(buf_, n.data(), n.size());
      buf_[n.size()] = '\0';
      name_ = buf_;
    } else {
      long_ = std::string(n);
      name_ = long_.c_str();
    }
  }

  int dir_ = AT_FDCWD;
  int owned_ = -1;
  bool below_ = false;
  const char* name_ = "";
  char buf_[512];
  std::string long_;
};

class LinuxFs final : public Fs {
  bool kernel_copy_ = true;
  std::shared_ptr<RootFolders> roots_;  // none: every path is taken as given

  // Finds where a call on `p` is made: below a root, its folder is opened from the root without
  // following a link on the way.
  IoResult<void> place(const Path& p, At& at) const {
    const std::string& s = p.native();
    const auto below = roots_ ? roots_->find(s) : std::nullopt;
    if (!below) {
      at.name_it(s);
      return {};
    }
    auto root = roots_->fd(*below->root);
    if (!root) return std::unexpected(root.error());
    at.below_ = true;
    const std::string_view rel = below->rel;
    const std::size_t slash = rel.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    if (name == "..") return std::unexpected(refused_below(EXDEV, below->root->text, rel));
    if (slash == std::string_view::npos) {
      at.dir_ = *root;
      at.name_it(name);
      return {};
    }
    const std::string_view folder = rel.substr(0, slash);
    const int fd = open_beneath(*root, StackName(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(refused_below(errno, below->root->text, folder));
    at.dir_ = at.owned_ = fd;
    at.name_it(name);
    return {};
  }

  // Opens the folder `p` with `flags` (O_DIRECTORY added); below a root, without following a link
  // on the way, the folder itself included.
  IoResult<int> open_dir(const Path& p, int flags) const {
    const auto below = roots_ ? roots_->find(p.native()) : std::nullopt;
    if (!below) {
      // A root's own folder, held open to name its files in or listed, is the folder its calls
      // below are made from: opened by its path, a link that another user put in its place after
      // the look at it (from a parent they can write, as a shared games folder is) would be
      // followed, and the files placed, removed or looked at there would be the ones of the folder
      // it leads to, the player's home for one.
      if (RootFolders::Root* root = roots_ ? roots_->own(p.native()) : nullptr) {
        auto held = roots_->fd(*root);
        if (!held) return std::unexpected(held.error());
        const int fd = ::openat(*held, ".", flags | O_DIRECTORY);
        if (fd < 0) return std::unexpected(last_error());
        return fd;
      }
      const int fd = ::open(StackPath(p).c_str(), flags | O_DIRECTORY);
      if (fd < 0) return std::unexpected(last_error());
      return fd;
    }
    auto root = roots_->fd(*below->root);
    if (!root) return std::unexpected(root.error());
    const int fd = open_beneath(*root, StackName(below->rel).c_str(), flags | O_DIRECTORY);
    if (fd < 0) return std::unexpected(refused_below(errno, below->root->text, below->rel));
    return fd;
  }

  // Writes the pieces of `produce` into the open file `out` (named at `at`), flushes it when
  // `sync` is set and closes it; an abandoned or failed file is removed.
  static IoResult<bool> finish_pieces(const At& at, Fd& out, const std::function<bool(const PieceSink&)>& produce,
                                      bool sync) {
    std::optional<IoError> failed;
    const bool complete = produce([&](std::string_view piece) {
      if (failed) return;
      if (auto w = write_all(out.fd, piece.data(), piece.size()); !w) failed = w.error();
    });
    if (!complete || failed) {
      ::unlinkat(at.dir(), at.name(), 0);
      if (failed) return std::unexpected(*failed);
      return false;
    }
    if (sync && ::fsync(out.fd) != 0) return std::unexpected(flush_error());
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return std::unexpected(last_error());
    return true;
  }

  // The error of a call that follows no link at the last name of `p`, below a root: a link standing
  // there is named.
  static IoError refused_at_name(const At& at, const Path& p) {
    IoError e = last_error();
    if (at.no_follow() && e.code == ELOOP) e.link = p.native();
    return e;
  }

  // Opens the file `p` (placed at `at`) for writing, created with `mode` or truncated. Below a root
  // the file is always a new one: a file standing at its name is removed first rather than written
  // into, since another name of it (a hard link made by whoever can write the folder) may
  // stand anywhere, in the player's home too; a link at its name is refused, not followed.
  static IoResult<int> open_for_writing(const At& at, const Path& p, mode_t mode = 0666) {
    if (!at.no_follow()) {
      const int fd = ::openat(at.dir(), at.name(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
      if (fd < 0) return std::unexpected(last_error());
      return fd;
    }
    for (int tries = 1;; ++tries) {
      // O_EXCL with O_CREAT never follows a final link and never opens what stands there.
      const int fd = ::openat(at.dir(), at.name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) return fd;
      if (errno != EEXIST || tries == 3) return std::unexpected(refused_at_name(at, p));
      struct stat st {};
      if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return std::unexpected(refused_at_name(at, p));
      }
      // A folder stays (EISDIR, as opening it for writing says); a file goes, and its other names
      // keep their bytes.
      if (::unlinkat(at.dir(), at.name(), 0) != 0 && errno != ENOENT) return std::unexpected(last_error());
    }
  }

  // Opens the file `p` for reading: a plain file or a folder (whose reads fail as they do). A pipe
  // or a device at the name is refused without waiting on it: whoever can write the game folder may
  // make one under a file's name there, and a read that waited for its writer would hold the run,
  // its lock and every later one. `through_final_link`: below a root, whether a link at the file's
  // own name is followed; where it is not, the link is refused and named.
  IoResult<int> open_for_reading(const Path& p, bool through_final_link = true) const {
    At at;
    if (auto r = place(p, at); !r) return std::unexpected(r.error());
    const int no_follow = through_final_link ? 0 : at.no_follow();
    Fd in(::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_follow));
    if (in.fd < 0) return std::unexpected(no_follow != 0 ? refused_at_name(at, p) : last_error());
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return std::unexpected(IoError::from_kind(IoKind::Other, "not a regular file"));
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
    const int fd = in.fd;
    in.fd = -1;
    return fd;
  }

#define QV_PLACE(at, path)                                   \
  At at;                                                     \
  if (auto placed_ = place(path, at); !placed_) return std::unexpected(placed_.error())

 public:
  bool keeps_reads() const override { return true; }
  explicit LinuxFs(bool kernel_copy, std::shared_ptr<RootFolders> roots = nullptr)
      : kernel_copy_(kernel_copy), roots_(std::move(roots)) {}

  std::shared_ptr<Fs> below(std::vector<Path> roots) override {
    return std::make_shared<LinuxFs>(kernel_copy_, std::make_shared<RootFolders>(roots));
  }

  IoResult<FileMeta> stat(const Path& p) override {
    QV_PLACE(at, p);
    struct stat st {};
    if (::fstatat(at.dir(), at.name(), &st, 0) != 0) return std::unexpected(last_error());
    return meta_of(st);
  }
  IoResult<FileMeta> lstat(const Path& p) override {
    QV_PLACE(at, p);
    struct stat st {};
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
    return meta_of(st);
  }
  IoResult<void> mkdir(const Path& p) override {
    QV_PLACE(at, p);
    if (::mkdirat(at.dir(), at.name(), 0777) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> rmdir(const Path& p) override {
    QV_PLACE(at, p);
    if (::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> unlink(const Path& p) override {
    QV_PLACE(at, p);
    if (::unlinkat(at.dir(), at.name(), 0) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> rename(const Path& from, const Path& to) override {
    QV_PLACE(a, from);
    QV_PLACE(b, to);
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> link(const Path& existing, const Path& created) override {
    QV_PLACE(a, existing);
    QV_PLACE(b, created);
    if (::linkat(a.dir(), a.name(), b.dir(), b.name(), 0) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> symlink(const Path& points_to, const Path& created) override {
    QV_PLACE(at, created);
    if (::symlinkat(StackPath(points_to).c_str(), at.dir(), at.name()) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<Path> readlink(const Path& p) override {
    QV_PLACE(at, p);
    std::string buf(PATH_MAX + 1, '\0');
    ssize_t n = ::readlinkat(at.dir(), at.name(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(last_error());
    buf.resize(static_cast<std::size_t>(n));
    return Path(buf);
  }
  IoResult<Path> canonical(const Path& p) override {
    char* r = ::realpath(p.c_str(), nullptr);
    if (r == nullptr) return std::unexpected(last_error());
    Path out(r);
    std::free(r);
    return out;
  }
  IoResult<void> copy_file(const Path& from, const Path& to) override {
    // A copy is what a move onto another disk makes of the game's file: a link at its name, which
    // whoever can write the game folder may put there, is refused rather than read through, or the
    // file of the player's it leads to would land in the backups and, at the restore, as a plain
    // file in the game folder for anyone who can read it.
    auto opened = open_for_reading(from, false);
    if (!opened) return std::unexpected(opened.error());
    Fd in(*opened);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(last_error());
    // The copy takes the source's permission bits alone, never its set-user-ID, set-group-ID or
    // sticky bit: the copy is the player's file whoever owned the one it copies, and a file that
    // another user put in a game folder they can write, with the set-user-ID bit, would come out
    // of the backups (and back into the game folder) as a program of the player's that runs as the
    // player for whoever starts it.
    const mode_t mode = st.st_mode & 0777;
    QV_PLACE(at, to);
    auto made = open_for_writing(at, to, mode);
    if (!made) return std::unexpected(made.error());
    Fd out(*made);
    if (auto c = copy_content(in.fd, out.fd, 0, kernel_copy_); !c) return c;
    if (::fchmod(out.fd, mode) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<std::unique_ptr<Folder>> open_folder(const Path& p) override {
    auto fd = open_dir(p, O_PATH | O_CLOEXEC);
    if (!fd) return std::unexpected(fd.error());
    return std::unique_ptr<Folder>(new LinuxFolder(p, *fd));
  }
  IoResult<std::unique_ptr<Folder>> open_folder_to_list(const Path& p) override {
    auto fd = open_dir(p, O_RDONLY | O_CLOEXEC);
    if (!fd) return std::unexpected(fd.error());
    return std::unique_ptr<Folder>(new LinuxFolder(p, *fd, true));
  }
  IoResult<std::unique_ptr<Folder>> open_folder_below(const Folder& base, std::string_view rel) override {
    const LinuxFolder* b = linux_folder(base);
    if (!b) return Fs::open_folder_below(base, rel);
    const int fd = open_beneath(b->fd(), StackName(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(refused_below(errno, base.path().native(), rel));
    std::string text = base.path().native();
    if (!text.empty() && text.back() != '/') text += '/';
    text += rel;
    return std::unique_ptr<Folder>(new LinuxFolder(Path(std::move(text)), fd, true));
  }
  IoResult<std::vector<DirEntry>> list_dir_in(const Folder& folder) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f || !f->readable()) return Fs::list_dir_in(folder);
    if (f->listed() && ::lseek(f->fd(), 0, SEEK_SET) != 0) return std::unexpected(last_error());
    f->set_listed();
    std::vector<DirEntry> out;
    alignas(8) char buffer[16384];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, f->fd(), buffer, sizeof buffer);
      if (n < 0) return std::unexpected(last_error());
      if (n == 0) break;
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += e->d_reclen;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(DirEntry{std::string(name), entry_type(f->fd(), e->d_name, e->d_type)});
      }
    }
    return out;
  }
  IoResult<FileMeta> stat_in(const Folder& folder, std::string_view name) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f) return Fs::stat_in(folder, name);
    struct stat st {};
    if (::fstatat(f->fd(), StackName(name).c_str(), &st, 0) != 0) return std::unexpected(last_error());
    return meta_of(st);
  }
  IoResult<FileMeta> lstat_in(const Folder& folder, std::string_view name) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f) return Fs::lstat_in(folder, name);
    struct stat st {};
    if (::fstatat(f->fd(), StackName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
    return meta_of(st);
  }
  IoResult<void> unlink_in(const Folder& folder, std::string_view name) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f) return Fs::unlink_in(folder, name);
    if (::unlinkat(f->fd(), StackName(name).c_str(), 0) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<void> link_in(const Folder& from, std::string_view from_name, const Folder& folder,
                         std::string_view name) override {
    const LinuxFolder* a = linux_folder(from);
    const LinuxFolder* b = linux_folder(folder);
    if (!a || !b) return Fs::link_in(from, from_name, folder, name);
    if (::linkat(a->fd(), StackName(from_name).c_str(), b->fd(), StackName(name).c_str(), 0) != 0)
      return std::unexpected(last_error());
    return {};
  }
  IoResult<void> rename_in(const Folder& folder, std::string_view from, std::string_view to) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f) return Fs::rename_in(folder, from, to);
    if (::renameat(f->fd(), StackName(from).c_str(), f->fd(), StackName(to).c_str()) != 0)
      return std::unexpected(last_error());
    return {};
  }
  IoResult<void> rename_new_in(const Folder& folder, std::string_view from, std::string_view to) override {
    const LinuxFolder* f = linux_folder(folder);
    if (!f) return Fs::rename_new_in(folder, from, to);
    if (::renameat2(f->fd(), StackName(from).c_str(), f->fd(), StackName(to).c_str(), RENAME_NOREPLACE) == 0) return {};
    // A file system without the flag refuses it: there the rename looks first.
    if (errno == EINVAL || errno == ENOSYS) return Fs::rename_new_in(folder, from, to);
    return std::unexpected(last_error());
  }
  IoResult<FileMeta> copy_new_in(const Folder& from, std::string_view from_name, const Folder& to,
                                 std::string_view to_name, std::uint32_t add_mode) override {
    const LinuxFolder* a = linux_folder(from);
    const LinuxFolder* b = linux_folder(to);
    if (!a || !b) return Fs::copy_new_in(from, from_name, to, to_name, add_mode);
    Fd in(::openat(a->fd(), StackName(from_name).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(last_error());
    const mode_t wanted = static_cast<mode_t>((st.st_mode & 07777) | (add_mode & 07777));
    // O_EXCL with O_CREAT never follows a final link: whatever stands at the name stays.
    Fd out(::openat(b->fd(), StackName(to_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, wanted));
    if (out.fd < 0) return std::unexpected(last_error());
    const std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (auto c = copy_content(in.fd, out.fd, size, kernel_copy_); !c) return std::unexpected(c.error());
    struct stat written {};
    if (::fstat(out.fd, &written) != 0) return std::unexpected(last_error());
    // The mask of the process may have taken bits away at creation.
    if ((written.st_mode & 07777) != wanted) {
      if (::fchmod(out.fd, wanted) != 0) return std::unexpected(last_error());
      written.st_mode = (written.st_mode & ~static_cast<mode_t>(07777)) | wanted;
    }
    return meta_of(written);
  }
  IoResult<std::string> read_file(const Path& p) override {
    auto opened = open_for_reading(p);
    if (!opened) return std::unexpected(opened.error());
    Fd in(*opened);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    // Room for the whole file at once (and a byte more, to see the end without growing); a file
    // that grows meanwhile is still read to its end.
    std::string out;
    std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024;
    std::size_t used = 0;
    for (;;) {
      if (used == out.size()) out.resize(std::max(room, out.size() * 2));
      ssize_t r = ::read(in.fd, out.data() + used, out.size() - used);
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (r == 0) break;
      used += static_cast<std::size_t>(r);
    }
    out.resize(used);
    return out;
  }
  IoResult<void> read_chunks(const Path& p, std::size_t chunk,
                             const std::function<void(std::span<const char>)>& sink) override {
    auto opened = open_for_reading(p);
    if (!opened) return std::unexpected(opened.error());
    Fd in(*opened);
    struct stat st {};
    if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    std::string buf(chunk == 0 ? 1 : chunk, '\0');
    for (;;) {
      ssize_t r = ::read(in.fd, buf.data(), buf.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (r == 0) break;
      sink(std::span<const char>(buf.data(), static_cast<std::size_t>(r)));
    }
    return {};
  }
  IoResult<void> check_readable(const Path& p) override {
    auto opened = open_for_reading(p);
    if (!opened) return std::unexpected(opened.error());
    Fd in(*opened);
    return {};
  }
  IoResult<void> write_file(const Path& p, std::string_view bytes, bool sync) override {
    QV_PLACE(at, p);
    auto opened = open_for_writing(at, p);
    if (!opened) return std::unexpected(opened.error());
    Fd out(*opened);
    if (auto w = write_all(out.fd, bytes.data(), bytes.size()); !w) return w;
    if (sync && ::fsync(out.fd) != 0) return std::unexpected(flush_error());
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<bool> write_file_pieces(const Path& p, const std::function<bool(const PieceSink&)>& produce,
                                   bool sync) override {
    QV_PLACE(at, p);
    auto opened = open_for_writing(at, p);
    if (!opened) return std::unexpected(opened.error());
    Fd out(*opened);
    return finish_pieces(at, out, produce, sync);
  }
  IoResult<void> fsync_dir(const Path& p) override {
    auto opened = open_dir(p, O_RDONLY | O_CLOEXEC);
    if (!opened) return std::unexpected(opened.error());
    Fd d(*opened);
    if (::fsync(d.fd) != 0) return std::unexpected(last_error());
    return {};
  }
  IoResult<std::vector<DirEntry>> list_dir(const Path& p) override {
    auto opened = open_dir(p, O_RDONLY | O_CLOEXEC);
    if (!opened) return std::unexpected(opened.error());
    DIR* d = ::fdopendir(*opened);
    if (d == nullptr) {
      IoError e = last_error();
      ::close(*opened);
      return std::unexpected(e);
    }
    std::vector<DirEntry> out;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      DirEntry de{name, entry_type(::dirfd(d), e->d_name, e->d_type)};
      out.push_back(std::move(de));
      errno = 0;
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return std::unexpected(IoError::from_errno(err));
    return out;
  }
  IoResult<void> set_mode(const Path& p, std::uint32_t mode) override {
    QV_PLACE(at, p);
    // Below a root a link at the name is refused rather than followed to its file.
    const int flags = at.no_follow() ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fchmodat(at.dir(), at.name(), mode & 07777, flags) != 0) {
      if (flags && (errno == EOPNOTSUPP || errno == ENOTSUP)) errno = ELOOP;
      return std::unexpected(refused_at_name(at, p));
    }
    return {};
  }
  IoResult<std::unique_ptr<FileLock>> lock_exclusive(const Path& p) override {
    QV_PLACE(at, p);
    int fd = ::openat(at.dir(), at.name(), O_RDWR | O_CREAT | O_CLOEXEC | at.no_follow(), 0666);
    if (fd < 0) return std::unexpected(refused_at_name(at, p));
    // flock locks belong to the open file description: a second open of the same file, even in
    // this process, does not share the lock, and the kernel frees it when the holder dies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      IoError e = last_error();
      ::close(fd);
      return std::unexpected(e);
    }
    return std::unique_ptr<FileLock>(new LinuxLock(fd));
  }
  IoResult<std::uint64_t> free_bytes(const Path& p) override {
    struct statvfs sv {};
    if (::statvfs(p.c_str(), &sv) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
  }
  IoResult<std::vector<Path>> mount_points() override {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::unexpected(IoError::from_errno(ENOENT));
    std::vector<Path> out;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string id, parent, devno, root, mount;
      if (ls >> id >> parent >> devno >> root >> mount) out.emplace_back(unescape_mount(mount));
    }
    return out;
  }
  std::vector<std::string> holders(const Path& p) override {
    std::vector<std::string> out;
    struct stat want {};
    if (::stat(p.c_str(), &want) != 0) return out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    while (struct dirent* e = ::readdir(proc)) {
      std::string pid = e->d_name;
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string fd_dir = "/proc/" + pid + "/fd";
      DIR* fds = ::opendir(fd_dir.c_str());
      if (fds == nullptr) continue;
      bool holds = false;
      while (struct dirent* f = ::readdir(fds)) {
        if (f->d_name[0] == '.') continue;
        struct stat st {};
        std::string fp = fd_dir + "/" + f->d_name;
        if (::stat(fp.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
          holds = true;
          break;
        }
      }
      ::closedir(fds);
      if (!holds) continue;
      std::string name;
      std::ifstream comm("/proc/" + pid + "/comm");
      std::getline(comm, name);
      if (name.empty()) name = "process";
      out.push_back(name + " (pid " + pid + ")");
    }
    ::closedir(proc);
    return out;
  }
  void sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
#undef QV_PLACE
};

}  // namespace

std::shared_ptr<Fs> linux_fs() {
  static std::shared_ptr<Fs> fs = std::make_shared<LinuxFs>(true);
  return fs;
}

std::shared_ptr<Fs> linux_fs_copying_by_buffer() { return std::make_shared<LinuxFs>(false); }

}  // namespace qv::deploy
