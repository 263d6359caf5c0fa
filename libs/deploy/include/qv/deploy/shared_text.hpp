#pragma once
// A text that many records hold alike, kept once: copies share one immutable text. Every planned
// file of a mod version names the version's mod and id; a text of its own in each file's record
// costs a heap block a file (and makes the record a size larger), where a shared one costs a
// pointer. It reads as a `const std::string&`.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qv::deploy {

class SharedText {
 public:
  // The empty text holds nothing.
  SharedText() = default;
  SharedText(std::string t) : t_(t.empty() ? nullptr : std::make_shared<const std::string>(std::move(t))) {}
  SharedText(const char* t) : SharedText(std::string(t)) {}
  SharedText(std::string_view t) : SharedText(std::string(t)) {}

  const std::string& str() const noexcept { return t_ ? *t_ : no_text(); }
  operator const std::string&() const noexcept { return str(); }
  bool empty() const noexcept { return !t_; }
  std::size_t size() const noexcept { return str().size(); }
  void clear() noexcept { t_.reset(); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.t_ == b.t_ || a.str() == b.str();
  }

 private:
  static const std::string& no_text() noexcept {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> t_;
};

}  // namespace qv::deploy
