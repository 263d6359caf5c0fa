#include "qv/core/install/staging_folders.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "qv/core_types/common/paths.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path canon = fs::weakly_canonical(abs, ec);
  return (ec ? abs : canon).lexically_normal();
}

fs::path as_written(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

bool strictly_below(const fs::path& p, const fs::path& r) {
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // the empty part a trailing separator leaves
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  for (; pi != p.end(); ++pi) {
    if (!pi->empty() && *pi != ".") return true;
  }
  return false;
}

}  // namespace

bool is_inside_root(const fs::path& path, const fs::path& root) {
  if (path.empty() || root.empty()) return false;
  return strictly_below(resolved(path), resolved(root));
}

namespace {

// Whether `t` is an absolute path whose names are all plain (none empty, "." or ".."): it reads
// as written, and its parts are the names between its slashes.
bool plain_absolute(std::string_view t) {
  if (t.empty() || t.front() != '/') return false;
  if (t.size() == 1) return true;
  for (std::size_t i = 1; i <= t.size();) {
    const std::size_t j = std::min(t.find('/', i), t.size());
    const std::string_view part = t.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

bool is_inside_root_as_written(const fs::path& path, const fs::path& root) {
  if (path.empty() || root.empty()) return false;
  // Plain texts are compared as they are: the library's many staging folders are met this way.
  const std::string_view p = path.native();
  const std::string_view r = root.native();
  if (plain_absolute(p) && plain_absolute(r)) {
    if (r.size() == 1) return p.size() > 1;
    return p.size() > r.size() + 1 && p.starts_with(r) && p[r.size()] == '/';
  }
  return strictly_below(as_written(path), as_written(root));
}

bool is_version_staging_folder(const fs::path& folder, const fs::path& staging_root) {
  if (folder.empty() || staging_root.empty()) return false;
  const fs::path staging = resolved(staging_root / "staging");
  const fs::path p = resolved(folder);
  auto pi = p.begin();
  for (auto si = staging.begin(); si != staging.end(); ++si) {
    if (si->empty()) continue;
    if (pi == p.end() || *pi != *si) return false;
    ++pi;
  }
  int below = 0;
  for (; pi != p.end(); ++pi) {
    if (pi->empty() || *pi == ".") continue;
    ++below;
  }
  return below == 3;
}

std::vector<fs::path> delete_staging_folders(const ArchivePort& archive, const std::vector<fs::path>& folders,
                                             const fs::path& staging_root,
                                             std::string_view log_target, std::string_view warning) {
  std::vector<fs::path> deleted;
  // The folder goes in the field `path`, as the library and install operations log it; the list
  // of the library's transaction bodies names that field `dir`.
  for (const auto& dir : folders) {
    std::string dir_text = path_to_string_lossy(dir);
    if (!is_version_staging_folder(dir, staging_root)) {
      platform::log_warn(log_target, warning,
                         {{"path", dir_text}, {"error", "the folder is no version's folder in the install's staging root"}});
      continue;
    }
    if (auto removed = archive.remove_tree(dir); !removed) {
      platform::log_warn(log_target, warning, {{"path", dir_text}, {"error", removed.error().message()}});
      continue;
    }
    deleted.push_back(dir);
  }
  return deleted;
}

}  // namespace qv::core
