#include "qv/deploy/link_on_way.hpp"

#include <utility>

#include "qv/deploy/io_error.hpp"
#include "qv/deploy/text.hpp"

namespace qv::deploy {

namespace {

// The text before the last "/" of a path text; empty where there is none.
std::string_view parent_text(std::string_view t) {
  const std::size_t slash = t.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : t.substr(0, slash);
}

// A look that failed because a name on the way is not there: the walk stopped there, before any
// link (a link on the way fails it with ELOOP first).
bool not_there(const IoError& e) { return e.link.empty() && is_not_found(e); }

}  // namespace

bool LinkOnWay::below_missing(std::string_view folder) const {
  const std::string_view up = parent_text(folder);
  return !up.empty() && missing_.contains(std::string(up));
}

void LinkOnWay::note_missing(const std::string& folder) {
  missing_.insert(folder);
  // The parent is asked about once: when it is not there either, the folders beside this one
  // that come after it are answered without a look each.
  const std::string up(parent_text(folder));
  if (up.empty() || missing_.contains(up)) return;
  if (auto opened = below_.open_folder(Path(up)); !opened && not_there(opened.error())) missing_.insert(up);
}

bool LinkOnWay::looked_at(const Path& p) const { return looked_ && folder_text(p) == folder_; }

const std::optional<Path>& LinkOnWay::before(const Path& p, bool to_be_listed) {
  const std::string_view folder = folder_text(p);
  if (looked_ && folder == folder_) return link_;
  looked_ = true;
  folder_.assign(folder);
  link_.reset();
  opened_.reset();
  if (folder_.empty()) return link_;
  if (unchanged_.remember_missing && below_missing(folder_)) {
    missing_.insert(folder_);
    return link_;
  }
  auto opened = unchanged_.keep_folder && to_be_listed ? below_.open_folder_to_list(Path(folder_)) : below_.open_folder(Path(folder_));
  if (opened) {
    if (unchanged_.keep_folder) opened_ = std::move(*opened);
    return link_;
  }
  if (!opened.error().link.empty()) {
    link_ = Path(opened.error().link);
  } else if (unchanged_.remember_missing && not_there(opened.error())) {
    note_missing(folder_);
  }
  return link_;
}

std::unique_ptr<Folder> LinkOnWay::take_folder(std::string_view folder) {
  if (!opened_ || !looked_ || folder != folder_) return nullptr;
  return std::move(opened_);
}

}  // namespace qv::deploy
