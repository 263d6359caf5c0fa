#include "qv/deploy/fsops.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/paths.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {
namespace {

constexpr const char* kFsopsLog = "qv_deploy::fsops";

template <class T>
struct Tried {
  IoResult<T> result;
  bool from_hook = false;
};

std::string delay_text(std::chrono::nanoseconds d) {
  return fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The retry rule shared by every system call: the hook may answer for a try; busy errors are
// retried with a doubling pause.
template <class T, class F>
Tried<T> with_retries(Fs& fs, const RetryPolicy& policy, FsOp op, const Path& told, bool log_busy, F&& attempt) {
  std::uint32_t limit = policy.attempts == 0 ? 1 : policy.attempts;
  for (std::uint32_t n = 1;; ++n) {
    Tried<T> t{IoResult<T>(std::unexpected(IoError{})), false};
    std::optional<IoError> hooked;
    if (policy.fault_hook) hooked = policy.fault_hook->before_call(op, told);
    if (hooked) {
      t.result = std::unexpected(*hooked);
      t.from_hook = true;
    } else {
      t.result = attempt();
    }
    if (t.result) return t;
    if (is_busy(t.result.error()) && n < limit) {
      std::uint64_t m = (n - 1) < 32 ? (std::uint64_t{1} << (n - 1)) : 4294967295ull;
      auto pause = policy.base_delay * static_cast<std::int64_t>(m);
      if (log_busy) {
        platform::log_debug(kFsopsLog, "file busy; retrying",
                            {{"path", path_text(told)},
                             {"attempt", n},
                             {"delay", delay_text(pause)},
                             {"error", t.result.error().message()}});
      }
      fs.sleep(pause);
      continue;
    }
    return t;
  }
}

}  // namespace

DeployError io_failure(Fs& fs, std::string context, const Path& path, const IoError& error) {
  // A busy file on Linux is one the system itself says is in use (see is_busy), as a sharing
  // violation is: it is reported locked whether or not any holder is found.
  if (is_storage_full(error)) return DeployError::no_space(path, 0);
  if (is_busy(error)) return DeployError::locked(path, lock_holders(fs, path));
  return DeployError::io(path, std::move(context), error);
}

Path temp_path_for(const Path& target) {
  // The usual case by text alone: the name with ".qvtmp" added, or "..qvtmp" when it has no
  // extension (a name without a dot after its first character, or "..").
  const std::string& t = target.native();
  std::size_t slash = t.rfind('/');
  std::string_view name = std::string_view(t).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!name.empty() && name != "." && t.find("//") == std::string::npos) {
    std::size_t dot = name.rfind('.');
    const bool no_ext = dot == std::string_view::npos || dot == 0 || name == "..";
    std::string out;
    out.reserve(t.size() + 7);
    out += t;
    out += no_ext ? "..qvtmp" : ".qvtmp";
    return Path(std::move(out));
  }
  std::string ext = target.extension().string();  // ".dll" or empty
  std::string old = ext.empty() ? std::string() : ext.substr(1);
  Path out = target;
  out.replace_filename(target.stem().string() + "." + old + ".qvtmp");
  return out;
}

void remove_temp_sibling(Fs& fs, const RetryPolicy& policy, const Path& target) {
  Path temp = temp_path_for(target);
  auto meta = fs.lstat(temp);
  if (!meta || !meta->is_regular()) return;
  if (auto d = delete_file(fs, policy, temp); !d)
    platform::log_warn(kFsopsLog, "could not remove an interrupted copy", {{"path", path_text(temp)}, {"error", d.error().to_text()}});
}

void sweep_temp_siblings(Fs& fs, const RetryPolicy& policy, const std::vector<const Path*>& targets, unsigned threads) {
  // The runs of targets whose text has the same folder part, as [from, to).
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::string_view folder;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string& t = targets[i]->native();
    const std::size_t slash = t.rfind('/');
    const std::string_view here = std::string_view(t).substr(0, slash == std::string::npos ? 0 : slash);
    if (runs.empty() || here != folder) runs.emplace_back(i, i);
    runs.back().second = i + 1;
    folder = here;
  }
  platform::for_chunks_side_by_side(runs.size(), 1, threads, [&](std::size_t run, std::size_t, std::size_t) {
    TempSiblingSweep sweep(fs, policy);
    for (std::size_t i = runs[run].first; i < runs[run].second; ++i) sweep.remove_for(*targets[i]);
    return true;
  });
}

void TempSiblingSweep::remove_for(const Path& target) {
  // A plain name inside a folder has its temporary sibling in the same folder (temp_path_for adds
  // to the name): the folder is told from the target's own text, and the temporary name is made
  // only when that folder holds a temporary file at all.
  const std::string& t = target.native();
  std::size_t slash = t.rfind('/');
  const std::string_view target_name = std::string_view(t).substr(slash == std::string::npos ? 0 : slash + 1);
  if (slash == std::string::npos || slash == 0 || t.find("//") != std::string::npos || target_name.empty() ||
      target_name == ".") {
    remove_temp_sibling(fs_, policy_, target);
    return;
  }
  std::string_view folder = std::string_view(t).substr(0, slash);
  if (folder != folder_ || folder_.empty()) {
    folder_.assign(folder);
    temp_names_.clear();
    auto entries = fs_.list_dir(Path(folder_));
    listed_ = entries.has_value();
    if (entries) {
      for (auto& e : *entries)
        if (e.type == FileType::Regular && e.name.ends_with(".qvtmp")) temp_names_.push_back(std::move(e.name));
    } else if (is_not_found(entries.error())) {
      listed_ = true;  // no folder, no temporary file in it
    }
  }
  if (!listed_) {
    remove_temp_sibling(fs_, policy_, target);
    return;
  }
  if (temp_names_.empty()) return;
  const Path temp = temp_path_for(target);
  std::string_view name = std::string_view(temp.native()).substr(slash + 1);
  for (const auto& n : temp_names_)
    if (n == name) {
      remove_temp_sibling(fs_, policy_, target);
      return;
    }
}

DeployResult<std::vector<Path>> create_dirs(Fs& fs, const RetryPolicy& policy, const Path& folder) {
  std::vector<Path> missing;
  Path probe = folder;
  while (!fs.stat(probe)) {
    missing.push_back(probe);
    auto parent = parent_of(probe);
    if (!parent) break;
    probe = *parent;
  }
  std::reverse(missing.begin(), missing.end());
  for (const Path& dir : missing) {
    auto t = with_retries<void>(fs, policy, FsOp::CreateDir, dir, true, [&]() -> IoResult<void> {
      auto r = fs.mkdir(dir);
      if (!r && is_already_exists(r.error())) return {};
      return r;
    });
    if (!t.result) return std::unexpected(io_failure(fs, "create directory", dir, t.result.error()));
  }
  return missing;
}

DeployResult<void> delete_file(Fs& fs, const RetryPolicy& policy, const Path& path,
                               const std::optional<Path>& /*reprotect*/) {
  // Linux removes a name whatever the file's own permission bits say, so nothing is unprotected
  // on the way and nothing needs protecting again afterwards.
  auto t = with_retries<void>(fs, policy, FsOp::Delete, path, true, [&]() -> IoResult<void> {
    auto r = fs.unlink(path);
    if (!r && is_not_found(r.error())) return {};
    return r;
  });
  if (!t.result) return std::unexpected(io_failure(fs, "delete file", path, t.result.error()));
  return {};
}

DeployResult<void> delete_file_in(Fs& fs, const RetryPolicy& policy, FolderCache& folders, const Path& path) {
  auto at = folders.of(path);
  auto t = with_retries<void>(fs, policy, FsOp::Delete, path, true, [&]() -> IoResult<void> {
    auto r = fs.unlink_in(at.folder, at.name);
    if (!r && is_not_found(r.error())) return {};
    return r;
  });
  if (!t.result) return std::unexpected(io_failure(fs, "delete file", path, t.result.error()));
  return {};
}

namespace {

// The copy as it always went: an earlier temporary file goes first, then the copy is written over
// whatever stands at the temporary name. Taken only when something stands there.
DeployResult<void> copy_over_temp(Fs& fs, const RetryPolicy& policy, const Path& source, const Path& target,
                                  const Path& temp) {
  // Whatever stands at the temporary name goes, even a link (the link itself): the copy is never
  // written through one.
  if (exists_no_follow(fs, temp)) {
    if (auto d = delete_file(fs, policy, temp); !d) return std::unexpected(d.error());
  }
  auto c = with_retries<void>(fs, policy, FsOp::Copy, target, true, [&] { return fs.copy_file(source, temp); });
  if (!c.result) {
    (void)fs.unlink(temp);
    return std::unexpected(io_failure(fs, "copy file", target, c.result.error()));
  }
  if (auto m = fs.stat(temp); m && (m->mode & 0200) == 0) (void)fs.set_mode(temp, m->mode | 0200);
  return {};
}

}  // namespace

DeployResult<std::optional<FileMeta>> copy_file(Fs& fs, const RetryPolicy& policy, const Path& source,
                                                const Path& target, PlaceFolders* given, PlaceInto into) {
  std::optional<PlaceFolders> own;
  PlaceFolders& folders = given ? *given : own.emplace(fs);
  const Path temp = temp_path_for(target);
  auto from = folders.sources.of(source);
  auto tmp = folders.targets.of(temp);
  const auto name = FolderCache::name_within(tmp.folder, target);
  if (!name) {
    if (into == PlaceInto::FreeName && exists_no_follow(fs, target))
      return std::unexpected(io_failure(fs, "move copied file into place", target, IoError::from_errno(EEXIST)));
    if (auto c = copy_over_temp(fs, policy, source, target, temp); !c) return std::unexpected(c.error());
    auto r = with_retries<void>(fs, policy, FsOp::Rename, target, true, [&] { return fs.rename(temp, target); });
    if (!r.result) {
      (void)fs.unlink(temp);
      return std::unexpected(io_failure(fs, "move copied file into place", target, r.result.error()));
    }
    return std::optional<FileMeta>();
  }
  // The copy is made as a new file: only where something already stands at the temporary name
  // (a copy cut short) does it go the longer way that clears the name first.
  std::optional<FileMeta> written;
  auto c = with_retries<FileMeta>(fs, policy, FsOp::Copy, target, true,
                                  [&] { return fs.copy_new_in(from.folder, from.name, tmp.folder, tmp.name, 0200); });
  if (c.result) {
    written = *c.result;
  } else if (!c.from_hook && is_already_exists(c.result.error())) {
    if (auto o = copy_over_temp(fs, policy, source, target, temp); !o) return std::unexpected(o.error());
  } else {
    (void)fs.unlink_in(tmp.folder, tmp.name);
    return std::unexpected(io_failure(fs, "copy file", target, c.result.error()));
  }
  auto r = with_retries<void>(fs, policy, FsOp::Rename, target, true, [&] {
    return into == PlaceInto::FreeName ? fs.rename_new_in(tmp.folder, tmp.name, *name)
                                       : fs.rename_in(tmp.folder, tmp.name, *name);
  });
  if (!r.result) {
    (void)fs.unlink_in(tmp.folder, tmp.name);
    return std::unexpected(io_failure(fs, "move copied file into place", target, r.result.error()));
  }
  return written;
}

DeployResult<PlaceOutcome> place_file(Fs& fs, const RetryPolicy& policy, const Path& source, const Path& target,
                                      DeployMethod method, PlaceFolders* given, PlaceInto into) {
  std::optional<PlaceFolders> own;
  PlaceFolders& folders = given ? *given : own.emplace(fs);
  if (method == DeployMethod::Copy) {
    auto c = copy_file(fs, policy, source, target, &folders, into);
    if (!c) return std::unexpected(c.error());
    return PlaceOutcome{DeployMethod::Copy, false, *c};
  }
  const bool hard = method == DeployMethod::Hardlink;
  auto t = with_retries<void>(fs, policy, hard ? FsOp::Hardlink : FsOp::Symlink, target, false, [&] {
    if (!hard) return fs.symlink(source, target);
    auto from = folders.sources.of(source);
    auto at = folders.targets.of(target);
    return fs.link_in(from.folder, from.name, at.folder, at.name);
  });
  if (t.result) return PlaceOutcome{method, false, std::nullopt};
  const IoError& err = t.result.error();
  const bool too_many = hard && is_too_many_links(err);
  if (!is_link_unavailable(err) && !too_many)
    return std::unexpected(io_failure(fs, hard ? "create hardlink" : "create symlink", target, err));
  platform::log_info(kFsopsLog, hard ? "hardlink unsupported; copying" : "symlink not permitted; copying",
                     {{"target", path_text(target)}, {"error", err.message()}});
  auto c = copy_file(fs, policy, source, target, &folders, into);
  if (!c) return std::unexpected(c.error());
  return PlaceOutcome{DeployMethod::Copy, !too_many, *c};
}

DeployResult<void> move_file(Fs& fs, const RetryPolicy& policy, const Path& source, const Path& target) {
  if (auto parent = parent_of(target)) {
    if (auto d = create_dirs(fs, policy, *parent); !d) return std::unexpected(d.error());
  }
  auto r = with_retries<void>(fs, policy, FsOp::Rename, source, true, [&] { return fs.rename(source, target); });
  if (r.result) return {};
  const IoError& err = r.result.error();
  const bool cross = !r.from_hook && (err.code == EXDEV || (err.code == 0 && err.kind == IoKind::CrossesDevices));
  if (!cross) return std::unexpected(io_failure(fs, "move file", source, err));
  Path temp = temp_path_for(target);
  auto c = with_retries<void>(fs, policy, FsOp::Copy, target, true, [&] { return fs.copy_file(source, temp); });
  if (!c.result) return std::unexpected(io_failure(fs, "copy file", target, c.result.error()));
  auto m = with_retries<void>(fs, policy, FsOp::Rename, target, true, [&] { return fs.rename(temp, target); });
  if (!m.result) return std::unexpected(io_failure(fs, "move file", target, m.result.error()));
  return delete_file(fs, policy, source);
}

}  // namespace qv::deploy
