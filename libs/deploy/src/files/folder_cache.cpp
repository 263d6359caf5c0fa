#include "qv/deploy/folder_cache.hpp"

namespace qv::deploy {
namespace {

// A path split into its folder's text and its last name; none where the path is not a plain
// name inside a folder, and is then named whole.
struct Split {
  std::string_view folder;
  std::string_view name;
};

std::optional<Split> split(std::string_view s) {
  const std::size_t slash = s.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = s.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || (slash > 0 && s[slash - 1] == '/')) return std::nullopt;
  return Split{slash == 0 ? s.substr(0, 1) : s.substr(0, slash), name};
}

}  // namespace

std::optional<std::string_view> FolderCache::name_within(const Folder& folder, const Path& p) {
  std::string_view s = p.native();
  auto parts = split(s);
  if (!parts) {
    if (folder.path().empty()) return s;
    return std::nullopt;
  }
  if (parts->folder != folder.path().native()) return std::nullopt;
  return parts->name;
}

FolderCache::Place FolderCache::of(const Path& p) {
  std::string_view s = p.native();
  auto parts = split(s);
  if (!parts) {
    missing_ = false;
    return Place{none_, s};
  }
  if (folder_ && (open_ || missing_) && parts->folder == text_) return Place{*folder_, parts->name};
  text_.assign(parts->folder);
  auto opened = fs_.open_folder(Path(text_));
  open_ = opened.has_value();
  missing_ = !opened && is_not_found(opened.error());
  if (opened) folder_ = std::move(*opened);
  else folder_ = std::make_unique<Folder>(Path(text_));
  return Place{*folder_, parts->name};
}

}  // namespace qv::deploy
