#include "qv/deploy/link_on_way.hpp"

#include <string_view>

namespace qv::deploy {

const std::optional<Path>& LinkOnWay::before(const Path& p) {
  const std::string& t = p.native();
  const std::size_t slash = t.rfind('/');
  const std::string_view folder = std::string_view(t).substr(0, slash == std::string::npos ? 0 : slash);
  if (looked_ && folder == folder_) return link_;
  looked_ = true;
  folder_.assign(folder);
  link_.reset();
  if (folder_.empty()) return link_;
  if (auto opened = below_.open_folder(Path(folder_)); !opened && !opened.error().link.empty())
    link_ = Path(opened.error().link);
  return link_;
}

}  // namespace qv::deploy
