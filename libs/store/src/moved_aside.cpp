#include "qv/store/moved_aside.hpp"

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

}  // namespace

bool is_main_copy(const fs::path& path) { return !path.native().ends_with("-wal"); }

std::vector<MovedAsideCopy> list_moved_aside_copies(const fs::path& db_path, std::string_view reason) {
  std::vector<MovedAsideCopy> out;
  for (auto& copy : list_database_copies(db_path, std::string(reason) + "-")) {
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
  // The copy just made always stays, as one of the two: it keeps the modification time of the
  // database it was, and copies written under a clock that ran ahead (a computer that also starts
  // another system keeping local time in its clock) can be dated later, so it would otherwise be
  // deleted at once, with the library just reset or the damaged file just moved aside in it,
  // while the recovery's own rule is that a file moved aside stays under its name until two newer
  // files of its reason have been moved aside after it.
  // The copies are counted without their moved logs: a log counted as a copy of its own would
  // take the second place, and the older of the two copies that are to remain would be deleted.
  MainCopies copies(std::move(others));
  if (copies.skip(1) != 0) return;
  while (auto copy = copies.next()) remove_database_files(copy->path);
}

std::expected<fs::path, std::error_code> move_database_aside(const fs::path& db_path, std::string_view tag) {
  const std::string base = db_path.native();
  const fs::path wal(base + "-wal");
  const fs::path shm(base + "-shm");

  const fs::path target(fmt::format("{}.{}-{}", base, tag, copy_stamp(precise_utc_now())));
  if (std::error_code ec = do_rename(db_path, target)) return std::unexpected(ec);

  // The write-ahead log moves with the file; one that cannot be moved is deleted (its changes are
  // lost with it, and the file moved aside goes without them).
  if (detail::exists_no_throw(wal)) {
    if (std::error_code rename_error = do_rename(wal, fs::path(target.native() + "-wal"))) {
      qv::platform::log_warn(kTargetRecovery, "could not move the WAL aside; deleting it",
                             {{"error", rename_error.message()}});
      std::error_code remove_error;
      fs::remove(wal, remove_error);
      if (remove_error && remove_error != std::errc::no_such_file_or_directory) return std::unexpected(remove_error);
    }
  }

  // The shared-memory index belongs to the old file.
  std::error_code shm_error;
  fs::remove(shm, shm_error);
  if (shm_error && shm_error != std::errc::no_such_file_or_directory) return std::unexpected(shm_error);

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
