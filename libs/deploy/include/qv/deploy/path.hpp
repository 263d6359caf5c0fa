#pragma once
// The engine's path: a path kept as its text alone. std::filesystem::path splits every path it is
// given into a list of its parts, each one a path of its own: a target of eight parts costs 464
// bytes of heap where its text costs 64, and a deploy of a hundred thousand files holds several
// paths a file (in its ops, its pending and its new journal). This one keeps the text and works
// out a part only when asked. It behaves as std::filesystem::path does on Linux in everything the
// engine uses, and converts to and from it, so that the standard library's file functions take it.
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::deploy {

class Path {
 public:
  using value_type = char;
  using string_type = std::string;
  static constexpr value_type preferred_separator = '/';

  Path() = default;
  Path(std::string s) : s_(std::move(s)) {}
  Path(std::string_view s) : s_(s) {}
  Path(const char* s) : s_(s) {}
  Path(const std::filesystem::path& p) : s_(p.native()) {}

  operator std::filesystem::path() const { return std::filesystem::path(s_); }
  std::filesystem::path std_path() const { return std::filesystem::path(s_); }

  const std::string& native() const noexcept { return s_; }
  const char* c_str() const noexcept { return s_.c_str(); }
  std::string string() const { return s_; }
  std::string generic_string() const { return s_; }
  std::u8string u8string() const { return std::u8string(s_.begin(), s_.end()); }

  bool empty() const noexcept { return s_.empty(); }
  void clear() noexcept { s_.clear(); }
  void swap(Path& o) noexcept { s_.swap(o.s_); }

  // `a / b` as std::filesystem::path joins them: an absolute `b` replaces `a`; otherwise a
  // separator goes between them when `a` ends in a name.
  Path& operator/=(const Path& b) {
    if (!b.s_.empty() && b.s_.front() == '/') {
      s_ = b.s_;
      return *this;
    }
    if (!s_.empty() && s_.back() != '/') s_ += '/';
    s_ += b.s_;
    return *this;
  }
  Path& operator/=(std::string_view b) { return *this /= Path(b); }
  Path& operator/=(const char* b) { return *this /= Path(b); }
  Path& operator/=(const std::string& b) { return *this /= Path(b); }
  Path& operator+=(const Path& b) {
    s_ += b.s_;
    return *this;
  }
  Path& operator+=(std::string_view b) {
    s_ += b;
    return *this;
  }
  Path& operator+=(const std::string& b) {
    s_ += b;
    return *this;
  }
  Path& operator+=(const char* b) {
    s_ += b;
    return *this;
  }
  Path& operator+=(char c) {
    s_ += c;
    return *this;
  }

  bool is_absolute() const noexcept { return !s_.empty() && s_.front() == '/'; }
  bool is_relative() const noexcept { return !is_absolute(); }
  bool has_filename() const noexcept { return !s_.empty() && s_.back() != '/'; }

  // The rarely used parts are those of std::filesystem::path itself.
  Path parent_path() const { return std_path().parent_path(); }
  Path filename() const { return std_path().filename(); }
  Path stem() const { return std_path().stem(); }
  Path extension() const { return std_path().extension(); }
  Path relative_path() const { return std_path().relative_path(); }
  Path root_path() const { return std_path().root_path(); }
  bool has_parent_path() const { return std_path().has_parent_path(); }
  bool has_extension() const { return std_path().has_extension(); }
  Path lexically_normal() const { return std_path().lexically_normal(); }
  Path lexically_relative(const Path& base) const { return std_path().lexically_relative(base.std_path()); }
  Path& replace_extension(const Path& e = Path()) { return *this = std_path().replace_extension(e.std_path()); }
  Path& replace_filename(const Path& f) { return *this = std_path().replace_filename(f.std_path()); }
  Path& remove_filename() { return *this = std_path().remove_filename(); }

  // Compares part by part, as std::filesystem::path does.
  int compare(const Path& o) const { return s_ == o.s_ ? 0 : std_path().compare(o.std_path()); }

  // The parts, as std::filesystem::path gives them ("/" first for an absolute path).
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Path;
    using difference_type = std::ptrdiff_t;
    using pointer = const Path*;
    using reference = const Path&;

    iterator() = default;
    reference operator*() const { return (*parts_)[i_]; }
    pointer operator->() const { return &(*parts_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++i_;
      return t;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      const bool ae = !a.parts_ || a.i_ >= a.parts_->size(), be = !b.parts_ || b.i_ >= b.parts_->size();
      if (ae || be) return ae == be;
      return a.parts_ == b.parts_ && a.i_ == b.i_;
    }

   private:
    friend class Path;
    std::shared_ptr<const std::vector<Path>> parts_;
    std::size_t i_ = 0;
  };
  using const_iterator = iterator;
  iterator begin() const {
    auto parts = std::make_shared<std::vector<Path>>();
    for (const auto& p : std_path()) parts->emplace_back(p);
    iterator it;
    it.parts_ = std::move(parts);
    return it;
  }
  iterator end() const { return iterator(); }

  friend Path operator/(const Path& a, const Path& b) {
    Path out = a;
    out /= b;
    return out;
  }
  friend Path operator/(const Path& a, std::string_view b) { return a / Path(b); }
  friend Path operator/(const Path& a, const char* b) { return a / Path(b); }
  friend Path operator/(const Path& a, const std::string& b) { return a / Path(b); }
  friend Path operator/(const Path& a, const std::filesystem::path& b) { return a / Path(b); }
  friend Path operator/(const std::filesystem::path& a, const Path& b) { return Path(a) / b; }

  friend bool operator==(const Path& a, const Path& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const Path& a, const Path& b) { return a.compare(b) <=> 0; }
  friend bool operator==(const Path& a, const std::filesystem::path& b) { return a.std_path() == b; }
  friend bool operator==(const std::filesystem::path& a, const Path& b) { return a == b.std_path(); }
  friend bool operator==(const Path& a, const char* b) { return a == Path(b); }
  friend bool operator==(const Path& a, const std::string& b) { return a == Path(b); }

 private:
  std::string s_;
};

std::ostream& operator<<(std::ostream& os, const Path& p);  // quoted, as std::filesystem::path
inline void swap(Path& a, Path& b) noexcept { a.swap(b); }

}  // namespace qv::deploy

template <>
struct std::hash<qv::deploy::Path> {
  std::size_t operator()(const qv::deploy::Path& p) const noexcept {
    return std::filesystem::hash_value(p.std_path());
  }
};
