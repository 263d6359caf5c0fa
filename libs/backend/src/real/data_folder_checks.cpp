#include "qv/backend/data_folder_checks.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "qv/core/paths.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

namespace {

std::string comparable(const fs::path& path) {
  std::string text = core::path_to_string_lossy(path.string());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool starts_below(const std::string& inner, const std::string& outer) {
  if (outer == "/") return inner.size() > 1 && inner.front() == '/';
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

bool nested_exact(const fs::path& a, const fs::path& b) {
  const std::string ta = comparable(a);
  const std::string tb = comparable(b);
  return ta == tb || starts_below(ta, tb) || starts_below(tb, ta);
}

}  // namespace

std::expected<void, AppError> check_data_dir_target(const fs::path& current, const fs::path& target) {
  if (!target.is_absolute()) return std::unexpected(AppError{ErrorCode::Validation, "Pick a folder (an absolute path).", {}});
  if (nested_exact(current, target)) {
    return std::unexpected(AppError{ErrorCode::Validation, "Pick a folder outside the current data folder.", {}});
  }
  std::error_code ec;
  const auto status = fs::status(target, ec);
  if (ec || !fs::exists(status)) return {};
  const AppError not_empty{ErrorCode::Conflict, "The target folder must be empty.", {}};
  fs::directory_iterator it(target, ec);
  if (ec || it != fs::directory_iterator()) return std::unexpected(not_empty);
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

}  // namespace qv::backend
