#pragma once
// The link that stands on the way to a path's folder, below the folders whose links are not
// followed (Fs::below), for the checks that refuse such a path before anything is touched.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "qv/deploy/fs.hpp"

namespace qv::deploy {

class LinkOnWay {
 public:
  // How a look that nothing on disk changes during may save looks.
  struct Unchanged {
    // Keeps the folder it opened (open to be listed unless told otherwise), for `take_folder`.
    bool keep_folder = false;
    // Remembers the folders found not there: a folder below one of them is not there either, and
    // the walk to it stops before any link, without asking the disk again.
    bool remember_missing = false;
  };
  // `below`: the file system as seen below the install's folders whose links are not followed.
  explicit LinkOnWay(Fs& below) : below_(below) {}
  LinkOnWay(Fs& below, Unchanged unchanged) : below_(below), unchanged_(unchanged) {}
  // The link on the way to the folder of `p` (the folder's own name included), if any. A folder
  // not there yet has none: the walk to it stopped before any link. Paths of one folder come one
  // after another and are answered from one look.
  const std::optional<Path>& before(const Path& p) { return before(p, true); }
  // The same; with `keep_folder`, a folder opened now is opened to be listed only where
  // `to_be_listed` says so (a folder only searched in opens for less).
  const std::optional<Path>& before(const Path& p, bool to_be_listed);
  // Whether the folder of `p` is the one looked at last: `before` answers it without a look.
  bool looked_at(const Path& p) const;
  // The folder the last look opened (with `keep_folder`), when it is `folder`: given once.
  std::unique_ptr<Folder> take_folder(std::string_view folder);

 private:
  // Whether the folder `folder` is known not to be there (`remember_missing`), asking the disk
  // about its parent once when `folder` itself was found not there.
  bool below_missing(std::string_view folder) const;
  void note_missing(const std::string& folder);

  Fs& below_;
  Unchanged unchanged_;
  bool looked_ = false;
  std::string folder_;
  std::optional<Path> link_;
  std::unique_ptr<Folder> opened_;
  std::unordered_set<std::string> missing_;
};

}  // namespace qv::deploy
