#pragma once
// A list of paths that costs its record one word while it is empty, as nearly every one is (the
// folders an op created, the stale backups it found).
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qv/deploy/boxed.hpp"
#include "qv/deploy/path.hpp"

namespace qv::deploy {

class PathList {
 public:
  PathList() = default;
  PathList(std::initializer_list<Path> paths) {
    if (paths.size() != 0) items_.emplace(paths);
  }
  PathList(std::vector<Path> paths) {
    if (!paths.empty()) items_.emplace(std::move(paths));
  }
  PathList& operator=(std::initializer_list<Path> paths) { return *this = PathList(paths); }

  bool empty() const { return !items_; }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  std::vector<Path>::const_iterator begin() const { return items().begin(); }
  std::vector<Path>::const_iterator end() const { return items().end(); }
  const std::vector<Path>& items() const { return items_ ? *items_ : none(); }

  void push_back(Path p) { list().push_back(std::move(p)); }
  template <class It>
  void append(It first, It last) {
    if (first == last) return;
    list().insert(list().end(), first, last);
  }
  void clear() { items_.reset(); }

  friend bool operator==(const PathList& a, const PathList& b) { return a.items() == b.items(); }

 private:
  static const std::vector<Path>& none() {
    static const std::vector<Path> empty;
    return empty;
  }
  std::vector<Path>& list() { return items_ ? *items_ : items_.emplace(); }

  Boxed<std::vector<Path>> items_;  // none while empty
};

}  // namespace qv::deploy
