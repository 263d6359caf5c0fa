#pragma once
// A value held in place, or borrowed from a record someone else keeps: the key and target of a
// removal op point at the journal entry it undoes instead of copying its texts (a target path is
// several hundred bytes once split into its parts). It reads as a `const T&` either way.
//
// The rules are those of a borrowing Boxed: the lender outlives the borrow and leaves the value
// unchanged; moving carries the borrow along; a copy holds its own value; writing (`own`, assigning)
// first gives it its own value; comparisons look at the values only.
#include <concepts>
#include <type_traits>
#include <utility>

namespace qv::deploy {

template <class T>
class Lent {
 public:
  using value_type = T;

  Lent() = default;
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Lent> && std::constructible_from<T, U &&>)
  Lent(U&& v) : own_(std::forward<U>(v)) {}
  Lent(const Lent& o) : own_(o.get()) {}
  Lent(Lent&& o) noexcept : own_(std::move(o.own_)), lent_(std::exchange(o.lent_, nullptr)) {}
  ~Lent() = default;

  static Lent borrow(const T& v) {
    Lent l;
    l.lent_ = &v;
    return l;
  }
  bool is_borrowed() const { return lent_ != nullptr; }

  Lent& operator=(const Lent& o) {
    if (this != &o) {
      own_ = o.get();
      lent_ = nullptr;
    }
    return *this;
  }
  Lent& operator=(Lent&& o) noexcept {
    if (this != &o) {
      own_ = std::move(o.own_);
      lent_ = std::exchange(o.lent_, nullptr);
    }
    return *this;
  }
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Lent> && std::assignable_from<T&, U &&>)
  Lent& operator=(U&& v) {
    own_ = std::forward<U>(v);
    lent_ = nullptr;
    return *this;
  }

  const T& get() const { return lent_ ? *lent_ : own_; }
  operator const T&() const { return get(); }
  // The value for writing or taking: a borrowed one is copied first.
  T& own() {
    if (lent_) {
      own_ = *lent_;
      lent_ = nullptr;
    }
    return own_;
  }

  friend bool operator==(const Lent& a, const Lent& b) { return a.get() == b.get(); }

 private:
  T own_{};
  const T* lent_ = nullptr;  // set only while borrowing; then own_ is empty
};

}  // namespace qv::deploy
