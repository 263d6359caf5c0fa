#include "qv/store/moved_aside.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <mutex>

#include "log_targets.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/values.hpp"
#include "path_exists.hpp"

namespace qv::store {

namespace fs = std::filesystem;

namespace {

std::mutex g_hook_mutex;
std::function<std::error_code(const fs::path&, const fs::path&)> g_rename_hook;

std::error_code do_rename(const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(g_hook_mutex);
    if (g_rename_hook) return g_rename_hook(from, to);
  }
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

// Renames without replacing an existing target.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(g_hook_mutex);
    if (g_rename_hook) return g_rename_hook(from, to);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system lacks the flag: check first, then rename.
    std::error_code ec;
    if (fs::exists(to, ec)) return std::make_error_code(std::errc::file_exists);
    fs::rename(from, to, ec);
    return ec;
  }
  return {err, std::generic_category()};
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

bool is_side_name(std::string_view name) { return ends_with(name, "-wal") || ends_with(name, "-shm"); }

}  // namespace

bool is_main_copy(const fs::path& path) { return !ends_with(path.native(), "-wal"); }

std::vector<MovedAsideCopy> list_moved_aside_copies(const fs::path& db_path, std::string_view reason) {
  std::vector<MovedAsideCopy> out;
  std::string prefix = fmt::format("{}.{}-", path_text_lossy(db_path.filename()), reason);
  for (auto& copy : list_database_copies(db_path, std::string(reason) + "-")) {
    std::string name = path_text_lossy(copy.path.filename());
    std::string_view stamp = std::string_view(name).substr(prefix.size());
    if (is_side_name(stamp)) stamp.remove_suffix(4);
    if (!parse_copy_stamp(stamp)) continue;  // not one of the program's copies
    out.push_back({copy.modified, std::move(copy.path)});
  }
  return out;
}

std::size_t MainCopies::skip(std::size_t count) {
  while (count > 0 && !entries_.empty()) {
    bool main = is_main_copy(entries_.front().path);
    entries_.pop_front();
    if (main) --count;
  }
  return count;
}

std::optional<MovedAsideCopy> MainCopies::next() {
  while (!entries_.empty()) {
    MovedAsideCopy entry = std::move(entries_.front());
    entries_.pop_front();
    if (is_main_copy(entry.path)) return entry;
  }
  return std::nullopt;
}

void remove_database_files(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(fs::path(path.native() + "-wal"), ec);
  fs::remove(fs::path(path.native() + "-shm"), ec);
}

void prune_moved_aside_copies(const fs::path& db_path, std::string_view reason, const fs::path& just_made) {
  std::vector<MovedAsideCopy> others;
  std::string made = just_made.native();
  for (auto& c : list_moved_aside_copies(db_path, reason)) {
    const std::string& p = c.path.native();
    if (p == made || p == made + "-wal" || p == made + "-shm") continue;
    others.push_back(std::move(c));
  }
  MainCopies copies(std::move(others));
  if (copies.skip(1) != 0) return;  // the copy just made plus one more stay
  while (auto copy = copies.next()) remove_database_files(copy->path);
}

std::string MoveAsideFailure::message() const {
  std::string text = fmt::format("{}: {}", path_text_lossy(path), error.message());
  if (moved_to) text += fmt::format(" (the database now lies at {})", path_text_lossy(*moved_to));
  return text;
}

std::expected<fs::path, MoveAsideFailure> move_database_aside(const fs::path& db_path, std::string_view tag) {
  const std::string base = db_path.native();
  const fs::path wal(base + "-wal");
  const fs::path shm(base + "-shm");

  // 1-2. A new name for every move: a name already taken (another move within the same millisecond)
  // moves the stamp on by a millisecond.
  UtcTime when = precise_utc_now();
  fs::path target;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    target = fs::path(fmt::format("{}.{}-{}", base, tag, copy_stamp(when)));
    bool taken = detail::exists_no_throw(fs::path(target.native() + "-wal"));
    ec = taken ? std::make_error_code(std::errc::file_exists) : rename_no_replace(db_path, target);
    if (ec != std::errc::file_exists || attempt >= 1000) break;
    when += std::chrono::milliseconds(1);
  }
  if (ec) return std::unexpected(MoveAsideFailure{db_path, ec, std::nullopt});

  const fs::path target_wal(target.native() + "-wal");
  bool wal_moved = false;
  auto undo = [&](fs::path failed_path, std::error_code failure) -> std::unexpected<MoveAsideFailure> {
    std::error_code back;
    if (wal_moved) back = do_rename(target_wal, wal);
    std::error_code main_back = do_rename(target, db_path);
    std::optional<fs::path> moved_to;
    if (main_back) {
      moved_to = target;
      qv::platform::log_error(kTargetRecovery, "could not move the database back", {{"error", main_back.message()}});
    }
    return std::unexpected(MoveAsideFailure{std::move(failed_path), failure, moved_to});
  };

  // 3. The write-ahead log moves with the file. When it cannot be renamed it is copied instead, and
  // deleted only once the copy exists: its transactions belong to the moved file.
  if (detail::exists_no_throw(wal)) {
    std::error_code rename_error = do_rename(wal, target_wal);
    if (!rename_error) {
      wal_moved = true;
    } else {
      qv::platform::log_warn(kTargetRecovery, "could not move the WAL aside; copying it",
                             {{"error", rename_error.message()}});
      std::error_code copy_error;
      fs::copy_file(wal, target_wal, fs::copy_options::none, copy_error);
      if (copy_error) return undo(wal, copy_error);
      std::error_code remove_error;
      fs::remove(wal, remove_error);
      if (remove_error) {
        std::error_code ignored;
        fs::remove(target_wal, ignored);
        return undo(wal, remove_error);
      }
    }
  }

  // 4. The shared-memory index belongs to the old file.
  std::error_code shm_error;
  fs::remove(shm, shm_error);
  if (shm_error) return undo(shm, shm_error);

  // 5. Keep the two newest copies of this tag.
  prune_moved_aside_copies(db_path, tag, target);
  return target;
}

namespace testing {
void set_rename_hook(std::function<std::error_code(const fs::path&, const fs::path&)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_rename_hook = std::move(hook);
}
}  // namespace testing

}  // namespace qv::store
