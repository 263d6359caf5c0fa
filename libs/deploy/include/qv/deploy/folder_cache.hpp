#pragma once
// The folder of the path asked about last, kept open while the next paths lie in the same folder:
// targets in key order come folder by folder, so each file is named by its last component alone
// and the kernel walks each folder's path once instead of once per file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qv/deploy/fs.hpp"

namespace qv::deploy {

class FolderCache {
 public:
  explicit FolderCache(Fs& fs) : fs_(fs) {}

  struct Place {
    const Folder& folder;
    std::string_view name;  // points into the path asked about
  };
  // The folder of `p` and the last name of `p` in it. A folder that cannot be opened (or a path
  // without a folder part) is given as a plain path, so every call answers as the path call does.
  Place of(const Path& p);
  // The last name of `p` where `p` lies right in `folder` (as `of` would give it), else none.
  static std::optional<std::string_view> name_within(const Folder& folder, const Path& p);
  // Whether the folder of the path asked about last was not there when it was opened. Such a
  // folder is not looked for again for the paths that follow in it.
  bool folder_missing() const { return missing_; }
  // Lets go of the folder held, so that the next path opens its folder again: for a folder just
  // made where it was missing, whose files would otherwise each be named by their whole path.
  void forget() {
    text_.clear();
    folder_.reset();
    open_ = missing_ = false;
  }

 private:
  Fs& fs_;
  std::string text_;               // the folder's path text
  std::unique_ptr<Folder> folder_;  // open, or a plain path when opening failed
  bool open_ = false;
  bool missing_ = false;
  Folder none_{Path()};            // for a path that has no folder part
};

}  // namespace qv::deploy
