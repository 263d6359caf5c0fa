#include "qv/backend/settings/data_folder_checks.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "qv/archive/extract.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell_core/data_folder_check.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

std::expected<void, AppError> check_data_dir_target(const fs::path& current, const fs::path& target) {
  if (!target.is_absolute()) return std::unexpected(AppError{ErrorCode::Validation, "Pick a folder (an absolute path).", {}});
  // Compared as folders: a link to the current folder, or a second mount of it, is the current folder.
  // By the texts alone a target reached through a link to the data folder would pass, and the copy
  // would land inside the very folder it copies, which this rule is there to refuse.
  if (core_types::folders_nested(current, target)) {
    return std::unexpected(AppError{ErrorCode::Validation, "Pick a folder outside the current data folder.", {}});
  }
  std::error_code ec;
  // A target whose file information cannot be read (in practice one that is not there yet) is
  // taken: the move creates it, and a failure to do so is the move's own error.
  const auto status = fs::status(target, ec);
  if (ec || status.type() == fs::file_type::not_found) return {};
  // One that is there must be a folder that lists no entry.
  const AppError not_empty{ErrorCode::Conflict, "The target folder must be empty.", {}};
  fs::directory_iterator it(target, ec);
  if (ec || it != fs::directory_iterator()) return std::unexpected(not_empty);
  return {};
}

std::expected<void, AppError> check_data_dir_move_target(const fs::path& current, const fs::path& target) {
  if (auto checked = check_data_dir_target(current, target); !checked) return checked;
  if (auto unsafe = shell_core::unsafe_data_folder(target, shell_core::DataFolderUse::move_target)) {
    return std::unexpected(AppError{ErrorCode::PermissionDenied, std::move(*unsafe), {}});
  }
  return {};
}

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += folder_size(it->path());
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

std::uint64_t clear_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return 0;
  const std::uint64_t before = folder_size(folder);
  const std::error_code removed = archive::remove_folder_tree(folder);
  if (!removed || removed == std::errc::no_such_file_or_directory) return before;
  platform::log_warn("qv_app::backend::real::maintenance",
                     fmt::format("couldn't clear {}: {}", folder.string(), removed.message()));
  const std::uint64_t after = folder_size(folder);
  return after > before ? 0 : before - after;
}

}  // namespace qv::backend
