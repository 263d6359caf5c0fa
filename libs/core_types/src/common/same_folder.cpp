#include "qv/core_types/common/same_folder.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "qv/core_types/common/paths.hpp"

namespace qv::core_types {

namespace fs = std::filesystem;

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> id_of(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// Whether `inner`, or a folder above it, is the folder `outer` (its links resolved first, so that
// each parent is the folder's real parent).
bool within_by_identity(const fs::path& inner, const fs::path& outer) {
  const auto target = id_of(outer);
  if (!target) return false;
  std::error_code ec;
  fs::path walk = fs::weakly_canonical(inner, ec);
  if (ec || walk.empty()) return false;
  for (;;) {
    if (id_of(walk) == target) return true;
    fs::path parent = walk.parent_path();
    if (parent == walk || parent.empty()) return false;
    walk = std::move(parent);
  }
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
  if (paths_equal_normalized(a.native(), b.native())) return true;
  const auto first = id_of(a);
  return first && first == id_of(b);
}

bool folders_nested(const fs::path& a, const fs::path& b) {
  return paths_nested(a, b) || within_by_identity(a, b) || within_by_identity(b, a);
}

}  // namespace qv::core_types
