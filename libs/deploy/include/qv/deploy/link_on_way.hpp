#pragma once
// The link that stands on the way to a path's folder, below the folders whose links are not
// followed (Fs::below), for the checks that refuse such a path before anything is touched.
#include <optional>
#include <string>

#include "qv/deploy/fs.hpp"

namespace qv::deploy {

class LinkOnWay {
 public:
  // `below`: the file system as seen below the install's folders whose links are not followed.
  explicit LinkOnWay(Fs& below) : below_(below) {}
  // The link on the way to the folder of `p` (the folder's own name included), if any. A folder
  // not there yet has none: the walk to it stopped before any link. Paths of one folder come one
  // after another and are answered from one look.
  const std::optional<Path>& before(const Path& p);

 private:
  Fs& below_;
  bool looked_ = false;
  std::string folder_;
  std::optional<Path> link_;
};

}  // namespace qv::deploy
